// Paces a headless run to the wall clock, for runs with a host line: a real
// modem's replies then come in the virtual time they take, and the line's
// own timing (the hang-up escape's guard times) holds in real time. Nothing
// is read or drawn while it waits; the script supplies the keys.
#pragma once

#include <functional>

#include "console/pace_clock.h"
#include "pc/machine/scheduler.h"

namespace pc::console {

class RealTimePacer : public TimePacer {
 public:
  using WallClock = std::function<Micros()>;
  using Sleeper = std::function<void(Micros)>;

  static constexpr Micros kAheadUs = PaceClock::kAheadUs;
  static constexpr Micros kMaxLagUs = PaceClock::kMaxLagUs;

  // The steady clock and a real sleep unless a test gives others.
  RealTimePacer();
  RealTimePacer(WallClock wall, Sleeper sleep);

  void BeforeAdvance(Micros now, Micros target) override;

 private:
  WallClock wall_;
  Sleeper sleep_;
  bool started_ = false;
  PaceClock clock_;
};

}  // namespace pc::console
