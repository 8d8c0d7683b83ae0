// The speaker's beeps as the terminal's bell: one bell a beep, but a burst
// of beeps (a key held against a full line) rings only a few times and then
// about once a second, so a long refusal does not ring on and on.
#pragma once

#include "pc/machine/scheduler.h"

namespace pc::console {

class TerminalBell {
 public:
  static constexpr int kBurst = 3;                       // bells that ring at once
  static constexpr Micros kRefillUs = kMicrosPerSecond;  // a further one this often

  // A beep began at wall time `wallUs`: whether the bell rings for it.
  bool Ring(Micros wallUs) {
    if (started_) {
      const Micros refilled = (wallUs - refilledAt_) / kRefillUs;
      if (refilled > 0) {
        credit_ = credit_ + refilled >= kBurst ? kBurst : credit_ + static_cast<int>(refilled);
        refilledAt_ += refilled * kRefillUs;
      }
    } else {
      started_ = true;
      refilledAt_ = wallUs;
    }
    if (credit_ == 0) return false;
    if (credit_-- == kBurst) refilledAt_ = wallUs;  // refilling starts at the first bell spent
    return true;
  }

 private:
  bool started_ = false;
  int credit_ = kBurst;
  Micros refilledAt_ = 0;
};

}  // namespace pc::console
