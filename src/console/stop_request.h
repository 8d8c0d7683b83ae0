// A stop asked from outside a headless run: a signal, taken by a thread of
// its own, asks the machine to stop at its next step of time, so that the
// run ends as a script's end does and its host lines hang up.
#pragma once

#include <atomic>

namespace pc::console {

inline std::atomic<int> stopRequest{0};

inline void RequestStop(int signal) {
  stopRequest = signal;
}
// The signal that asked, or 0.
inline int StopRequested() {
  return stopRequest;
}

}  // namespace pc::console
