// The front end's view of a standard machine: its keyboard controller, its
// video adapter, and key names resolved to scan code set 1.
#pragma once

#include "console/script.h"
#include "console/script_runner.h"
#include "pc/board/machine.h"

namespace pc {
class Bios;
class KeyboardController;
class Pit8254;
class Video;
}  // namespace pc

namespace pc::console {

class MachineHost : public PcHost {
 public:
  explicit MachineHost(Machine& machine);

  Scheduler& Clock() override;
  void FeedKeys(std::span<const uint8_t> scanCodes) override;
  bool KeysIdle() const override;
  int KeyBufferRoom() const override;
  int KeysBuffered() const override;
  uint32_t ToneHz() const override;
  TextScreen Screen() const override;
  uint64_t ScreenChanges() override;
  std::string Screenshot(const std::string& path) override;

 private:
  Machine& machine_;
  Bios& bios_;
  KeyboardController& keyboard_;
  Video& video_;
  Pit8254& pit_;
};

// The host lines for the status line ("COM1 pty /dev/pts/5", "COM2
// /dev/ttyUSB0", "COM2 /dev/ttyUSB0 gone" while the device is away), empty
// when no port is wired to the host.
std::string HostLinesNote(Machine& machine);

// Key combos and typed characters as a US keyboard sends them, with the
// modifier keys pressed before the key and released after it.
class PcKeyResolver : public KeyResolver {
 public:
  std::optional<std::vector<uint8_t>> Combo(const KeyCombo& combo) const override;
  // Printable ASCII, \r \t \b \e, and 01h-1Ah as Ctrl+letter.
  std::optional<std::vector<uint8_t>> Char(uint8_t c) const override;
};

}  // namespace pc::console
