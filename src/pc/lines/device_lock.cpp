#include "pc/lines/device_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pc {
namespace {

// The pid in a lock file: ten ASCII columns (HDB style), or the old binary
// int some programs still write.
long LockOwner(const std::string& lockFile) {
  int fd = ::open(lockFile.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  if (n == 4) {
    int pid = 0;
    std::memcpy(&pid, buf, 4);
    return pid;
  }
  return std::strtol(buf, nullptr, 10);
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  const int result = ::kill(static_cast<pid_t>(pid), 0);
  return SignalCheckSaysAlive(result, result == 0 ? 0 : errno);
}

}  // namespace

bool SignalCheckSaysAlive(int killResult, int killErrno) {
  // A process of another user may not be signalled, and lives all the same.
  return killResult == 0 || killErrno == EPERM;
}

std::string RealDevicePath(const std::string& device) {
  std::error_code ec;
  auto real = std::filesystem::canonical(device, ec);
  return ec ? device : real.string();
}

TakenLock TakeDeviceLock(const std::string& device, const std::string& lockDir) {
  std::string base = device.substr(device.find_last_of('/') + 1);
  TakenLock taken{lockDir + "/LCK.." + base, ""};
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(taken.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      char text[16];
      int len = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
      bool ok = ::write(fd, text, static_cast<size_t>(len)) == len;
      ::close(fd);
      if (ok) return taken;
      ::unlink(taken.path.c_str());
      break;
    }
    if (errno != EEXIST) {
      taken.note = "cannot create lock file " + taken.path + " (" + std::strerror(errno) +
                   "); using " + device + " without it";
      taken.path.clear();
      return taken;
    }
    long owner = LockOwner(taken.path);
    if (ProcessAlive(owner)) {
      throw std::runtime_error(device + " is busy: locked by process " + std::to_string(owner) +
                               " (" + taken.path + ")");
    }
    ::unlink(taken.path.c_str());
    taken.note =
        "stale lock " + taken.path + " of process " + std::to_string(owner) + " (gone) taken over";
  }
  throw std::runtime_error("cannot take the lock file " + taken.path + " for " + device);
}

}  // namespace pc
