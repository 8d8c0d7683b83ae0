#include "console/pc_host.h"

#include "console/displayed_screen.h"
#include "console/web/vga_render.h"
#include "pc/bios/bios.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/pit8254.h"
#include "pc/devices/scan_codes.h"
#include "pc/devices/video.h"
#include "pc/lines/host_serial_line.h"
#include "pc/lines/serial_ports.h"

namespace pc::console {

constexpr bool SameBit(int combo, int bios) {
  return combo == bios;
}
static_assert(SameBit(kComboRightShift, kModRightShift) &&
                  SameBit(kComboLeftShift, kModLeftShift) && SameBit(kComboCtrl, kModCtrl) &&
                  SameBit(kComboAlt, kModAlt),
              "script combos use the BIOS shift-flag bits");

MachineHost::MachineHost(Machine& machine)
    : machine_(machine),
      bios_(machine.Get<Bios>()),
      keyboard_(machine.Get<KeyboardController>()),
      video_(machine.Get<Video>()),
      pit_(machine.Get<Pit8254>()) {}

Scheduler& MachineHost::Clock() {
  return machine_.scheduler();
}

void MachineHost::FeedKeys(std::span<const uint8_t> scanCodes) {
  keyboard_.Feed(scanCodes);
}

bool MachineHost::KeysIdle() const {
  return keyboard_.Idle();
}

int MachineHost::KeyBufferRoom() const {
  const BiosDataArea& d = bios_.Data();
  const int slots = (d.keyBufferEnd - d.keyBufferStart) / 2;
  if (slots <= 0) return 0;
  return slots - 1 - KeysBuffered();  // one slot stays free to tell full from empty
}

int MachineHost::KeysBuffered() const {
  const BiosDataArea& d = bios_.Data();
  const int slots = (d.keyBufferEnd - d.keyBufferStart) / 2;
  if (slots <= 0) return 0;
  return ((d.keyTail - d.keyHead) / 2 + slots) % slots;
}

uint32_t MachineHost::ToneHz() const {
  return pit_.ToneHz();
}

TextScreen MachineHost::Screen() const {
  ScreenSnapshot snap = video_.Snapshot();
  TextScreen screen;
  screen.columns = snap.columns;
  screen.rows = snap.rows;
  screen.mode = snap.mode;
  screen.textMode = snap.textMode;
  screen.colour = snap.colour;
  screen.cursorRow = snap.cursorRow;
  screen.cursorColumn = snap.cursorColumn;
  screen.cursorVisible = snap.cursorVisible;
  screen.cells = std::move(snap.cells);
  return screen;
}

uint64_t MachineHost::ScreenChanges() {
  return video_.ShownChanges();
}

std::string MachineHost::Screenshot(const std::string& path) {
  return web::WritePng(web::Render(DisplayedScreen(machine_), machine_.scheduler().Now()), path);
}

std::string HostLinesNote(Machine& machine) {
  std::string note;
  auto* ports = machine.Find<SerialPorts>();
  if (!ports) return note;
  for (int com = 1; com <= 4; ++com) {
    auto* line = dynamic_cast<HostSerialLine*>(ports->LineOf(com));
    if (!line) continue;
    if (!note.empty()) note += "  ";
    note += "COM" + std::to_string(com) + (line->isPty() ? " pty " : " ") + line->path() +
            (line->lost() ? " gone" : "");
  }
  return note;
}

std::optional<std::vector<uint8_t>> PcKeyResolver::Combo(const KeyCombo& combo) const {
  if (auto key = FindKey(combo.name)) return KeyStrokeScanCodes(*key, combo.modifiers);
  // A character typed with Shift ("!", "A") as a key name.
  if (combo.name.size() == 1) {
    if (auto typed = KeyForChar(combo.name[0])) {
      const uint8_t shift = typed->second ? kModLeftShift : 0;
      return KeyStrokeScanCodes(typed->first, static_cast<uint8_t>(combo.modifiers | shift));
    }
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> PcKeyResolver::Char(uint8_t c) const {
  if (auto typed = KeyForChar(static_cast<char>(c))) {
    return KeyStrokeScanCodes(typed->first, typed->second ? kModLeftShift : 0);
  }
  if (c >= 0x01 && c <= 0x1A) {
    const char letter = static_cast<char>('a' + c - 1);
    if (auto key = FindKey(std::string_view(&letter, 1))) return KeyStrokeScanCodes(*key, kModCtrl);
  }
  return std::nullopt;
}

}  // namespace pc::console
