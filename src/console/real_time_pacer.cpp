#include "console/real_time_pacer.h"

#include <chrono>
#include <thread>

namespace pc::console {

RealTimePacer::RealTimePacer()
    : RealTimePacer(
          [] {
            return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
          },
          [](Micros us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }) {}

RealTimePacer::RealTimePacer(WallClock wall, Sleeper sleep)
    : wall_(std::move(wall)), sleep_(std::move(sleep)) {}

void RealTimePacer::BeforeAdvance(Micros now, Micros target) {
  // The first call starts the pacing; a reboot starts virtual time at 0.
  if (clock_.Rewound(now) || !started_) {
    started_ = true;
    clock_.Rebase(wall_(), now);
  }
  const Micros virtualUs = clock_.VirtualUs(target);
  const Micros wallUs = clock_.WallUs(wall_());
  if (wallUs > virtualUs + kMaxLagUs) {
    clock_.Rebase(wall_(), target);
    return;
  }
  if (virtualUs > wallUs + kAheadUs) sleep_(virtualUs - wallUs);
}

}  // namespace pc::console
