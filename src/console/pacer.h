// Paces virtual time to the wall clock for the terminal front end, and serves
// the terminal while it waits: key input goes to the keyboard as it arrives,
// the screen is drawn about 30 times a second.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/screen_text.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "pc/machine/scheduler.h"

namespace pc::console {

// The terminal and the wall clock as the pacer uses them.
class PacerIo {
 public:
  virtual ~PacerIo() = default;
  // Wall time in microseconds from any fixed start.
  virtual Micros WallUs() = 0;
  virtual std::optional<TermInput> Read() = 0;
  // Waits at most `timeoutMs` (less when input arrives).
  virtual void WaitForInput(int timeoutMs) = 0;
  virtual void Render(const TextScreen& screen, std::string_view status) = 0;
};

class WallClockPacer : public TimePacer {
 public:
  static constexpr Micros kFrameUs = 33 * kMicrosPerMs;
  static constexpr Micros kInputCheckUs = 5 * kMicrosPerMs;
  static constexpr Micros kEscapeWaitUs = 40 * kMicrosPerMs;
  // Virtual time may run this far ahead before the pacer sleeps, so that busy
  // code runs in bursts rather than one sleep per platform call.
  static constexpr Micros kAheadUs = 2 * kMicrosPerMs;
  // When the host falls further behind than this (a slow host, a suspended
  // process), the pacer lets go of the lost time instead of racing after it.
  static constexpr Micros kMaxLagUs = 250 * kMicrosPerMs;

  // `decoder` already knows the terminal's named keys; `note` goes in the
  // status line after the program's name.
  WallClockPacer(PacerIo& io, PcHost& host, const KeyResolver& keys, KeyDecoder decoder,
                 std::string_view note = {});

  // Blocks until the wall clock reaches `target`; returns early when keys went
  // to the keyboard, so that time stops at them. Ctrl+] q throws MachineStop.
  void BeforeAdvance(Micros now, Micros target) override;

 private:
  void Rebase(Micros virtualNow);
  bool Service(Micros wall);
  bool Deliver(const std::vector<HostKey>& keys);

  PacerIo& io_;
  PcHost& host_;
  const KeyResolver& keys_;
  KeyDecoder decoder_;
  std::string status_;
  std::string prefixStatus_;
  bool prefixShown_ = false;
  Micros baseWall_ = 0;
  Micros baseVirtual_ = 0;
  Micros lastNow_ = 0;
  Micros nextService_ = 0;
  Micros nextFrame_ = 0;
  Micros lastInput_ = 0;
};

}  // namespace pc::console
