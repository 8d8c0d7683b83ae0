// The UUCP lock file serial programs on Linux agree on: LOCK_DIR/LCK..NAME,
// NAME the device's own file name (symbolic links resolved), holding the
// owner's pid in ten columns. A lock whose process is gone is stale and is
// taken over.
#pragma once

#include <string>

namespace pc {

struct TakenLock {
  std::string path;  // "" when the lock directory cannot be used
  std::string note;  // what happened worth logging ("" for nothing)
};

// Takes the lock for `device` (a real path). Throws std::runtime_error when
// a live process holds it; a lock directory that cannot be written gives an
// empty path and says so in `note` (the device is then used without one).
TakenLock TakeDeviceLock(const std::string& device, const std::string& lockDir);

// Whether a lock's owner lives, from what kill(pid, 0) gave back (its
// result and errno): only a process that is gone makes a lock stale.
bool SignalCheckSaysAlive(int killResult, int killErrno);

// The device a path names, symbolic links resolved, so that every name of
// one device takes the same lock.
std::string RealDevicePath(const std::string& device);

}  // namespace pc
