#include "console/interactive.h"

#include <chrono>
#include <cstdio>

#include "console/terminal.h"
#include "pc/machine/errors.h"

namespace pc::console {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr auto kFrame = std::chrono::milliseconds(33);
constexpr auto kInputCheck = std::chrono::milliseconds(5);
constexpr auto kEscapeWait = std::chrono::milliseconds(40);
// Virtual time may run this far ahead before the pacer sleeps, so that busy
// code runs in bursts rather than one sleep per platform call.
constexpr Micros kAheadUs = 2 * kMicrosPerMs;
// When the host falls further behind than this (a slow machine, a suspended
// process), the pacer lets go of the lost time instead of racing to catch up.
constexpr Micros kMaxLagUs = 250 * kMicrosPerMs;

class WallClockPacer : public TimePacer {
 public:
  WallClockPacer(Terminal& terminal, PcHost& host, const KeyResolver& keys)
      : terminal_(terminal), host_(host), keys_(keys) {
    terminal_.RegisterNamedKeys(decoder_);
    baseWall_ = WallClock::now();
    status_ = std::string(" ringpick-pc   ") + kQuitHint + "   Ctrl+] Ctrl+]: send Ctrl+] ";
    prefixStatus_ =
        " Ctrl+] ...   q: leave ringpick-pc   Ctrl+]: send Ctrl+]   any other key: cancel ";
  }

  void BeforeAdvance(Micros now, Micros target) override {
    if (now < lastNow_) Rebase(now);  // a reboot started virtual time again
    lastNow_ = now;
    auto wall = WallClock::now();
    if (wall >= nextService_ && Service(wall)) return;
    const Micros virtualUs = target - baseVirtual_;
    Micros wallUs = ElapsedUs(wall);
    if (wallUs > virtualUs + kMaxLagUs) {
      Rebase(target);
      return;
    }
    if (virtualUs <= wallUs + kAheadUs) return;
    // Ahead of the wall clock: wait for it, serving input and the screen.
    while (virtualUs > wallUs) {
      const Micros sleepUs = std::min<Micros>(virtualUs - wallUs, 10 * kMicrosPerMs);
      terminal_.WaitForInput(static_cast<int>((sleepUs + 999) / 1000));
      wall = WallClock::now();
      if (Service(wall)) return;
      wallUs = ElapsedUs(wall);
    }
  }

 private:
  Micros ElapsedUs(WallClock::time_point wall) const {
    return static_cast<Micros>(
        std::chrono::duration_cast<std::chrono::microseconds>(wall - baseWall_).count());
  }

  void Rebase(Micros virtualNow) {
    baseWall_ = WallClock::now();
    baseVirtual_ = virtualNow;
  }

  // Reads input and draws the screen when a frame is due. True when keys went
  // to the keyboard, so that time stops at them rather than at the target.
  bool Service(WallClock::time_point wall) {
    nextService_ = wall + kInputCheck;
    bool fed = false;
    while (auto input = terminal_.Read()) {
      lastInput_ = wall;
      fed |= Deliver(decoder_.Feed(*input));
    }
    if (decoder_.Pending() && wall - lastInput_ >= kEscapeWait) fed |= Deliver(decoder_.Flush());
    // The prefix shows at once: the user waits to see it took.
    const bool prefix = decoder_.PrefixPending();
    if (wall >= nextFrame_ || prefix != prefixShown_) {
      nextFrame_ = wall + kFrame;
      prefixShown_ = prefix;
      terminal_.Render(host_.Screen(), prefix ? prefixStatus_ : status_);
    }
    return fed;
  }

  bool Deliver(const std::vector<HostKey>& keys) {
    bool fed = false;
    for (const auto& key : keys) {
      if (key.kind == HostKey::Kind::Quit) throw MachineStop(0);
      if (auto codes = keys_.Combo(key.combo)) {
        host_.FeedKeys(*codes);
        fed = true;
      }
    }
    return fed;
  }

  Terminal& terminal_;
  PcHost& host_;
  const KeyResolver& keys_;
  KeyDecoder decoder_;
  std::string status_;
  std::string prefixStatus_;
  bool prefixShown_ = false;
  WallClock::time_point baseWall_;
  Micros baseVirtual_ = 0;
  Micros lastNow_ = 0;
  WallClock::time_point nextService_{};
  WallClock::time_point nextFrame_{};
  WallClock::time_point lastInput_{};
};

}  // namespace

int RunInteractive(Machine& machine, PcHost& host, const KeyResolver& keys) {
  std::string fault;
  int code = 0;
  {
    Terminal terminal;
    WallClockPacer pacer(terminal, host, keys);
    machine.scheduler().SetPacer(&pacer);
    try {
      code = machine.Run();
    } catch (const MachineFault& f) {
      fault = f.what();
    }
    machine.scheduler().SetPacer(nullptr);
  }
  if (!fault.empty()) {
    std::fprintf(stderr, "ringpick-pc: machine fault: %s\n", fault.c_str());
    return ScriptRunner::kMachineFault;
  }
  return code;
}

}  // namespace pc::console
