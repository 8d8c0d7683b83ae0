// Virtual time laid on the wall clock from one start, as every paced run keeps
// it: the terminal and web faces, and a headless run with a host line.
#pragma once

#include "pc/machine/scheduler.h"

namespace pc::console {

class PaceClock {
 public:
  // Virtual time may run this far ahead before the pacer sleeps, so that busy
  // code runs in bursts rather than one sleep per platform call.
  static constexpr Micros kAheadUs = 2 * kMicrosPerMs;
  // When the host falls further behind than this (a slow host, a suspended
  // process), the pacer lets go of the lost time instead of racing after it.
  static constexpr Micros kMaxLagUs = 250 * kMicrosPerMs;

  // Virtual time `virtualNow` stands at wall time `wall` from here on.
  void Rebase(Micros wall, Micros virtualNow) {
    baseWall_ = wall;
    baseVirtual_ = virtualNow;
  }
  // Notes the virtual time a pacer was called at; true when it went back
  // (a reboot starts virtual time at 0 again), so pacing must start anew.
  bool Rewound(Micros now) {
    const bool back = now < lastNow_ || now < baseVirtual_;
    lastNow_ = now;
    return back;
  }
  Micros LastNow() const { return lastNow_; }

  // Time since the start, in virtual and in wall microseconds.
  Micros VirtualUs(Micros virtualAt) const { return virtualAt - baseVirtual_; }
  Micros WallUs(Micros wall) const { return wall - baseWall_; }
  // The wall time a virtual time falls at, and the virtual time a wall time has reached.
  Micros WallAt(Micros virtualAt) const { return baseWall_ + VirtualUs(virtualAt); }
  Micros VirtualAt(Micros wall) const { return baseVirtual_ + WallUs(wall); }

 private:
  Micros baseWall_ = 0;
  Micros baseVirtual_ = 0;
  Micros lastNow_ = 0;
};

}  // namespace pc::console
