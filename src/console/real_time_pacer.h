// Paces a headless run to the wall clock, for runs with a host line: a real
// modem's replies then come in the virtual time they take, and the line's
// own timing (the hang-up escape's guard times) holds in real time. Nothing
// is read or drawn while it waits; the script supplies the keys.
#pragma once

#include <functional>

#include "pc/machine/scheduler.h"

namespace pc::console {

class RealTimePacer : public TimePacer {
 public:
  using WallClock = std::function<Micros()>;
  using Sleeper = std::function<void(Micros)>;

  // Virtual time may run this far ahead before the pacer sleeps, so that busy
  // code runs in bursts rather than one sleep per platform call.
  static constexpr Micros kAheadUs = 2 * kMicrosPerMs;
  // When the host falls further behind than this, the pacer lets go of the
  // lost time instead of racing after it.
  static constexpr Micros kMaxLagUs = 250 * kMicrosPerMs;

  // The steady clock and a real sleep unless a test gives others.
  RealTimePacer();
  RealTimePacer(WallClock wall, Sleeper sleep);

  void BeforeAdvance(Micros now, Micros target) override;

 private:
  void Rebase(Micros virtualNow);

  WallClock wall_;
  Sleeper sleep_;
  bool started_ = false;
  Micros baseWall_ = 0;
  Micros baseVirtual_ = 0;
  Micros lastNow_ = 0;
};

}  // namespace pc::console
