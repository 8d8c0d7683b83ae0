#include "pc/dos/host_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <string_view>

namespace pc {

HostFd& HostFd::operator=(HostFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

HostFd::~HostFd() {
  if (fd_ >= 0) ::close(fd_);
}

int HostFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

std::atomic<bool> openat2Missing{false};

int OpenComponentWise(int folderFd, std::string_view relative, int flags, mode_t mode) {
  HostFd at;
  int dir = folderFd;
  while (true) {
    size_t slash = relative.find('/');
    std::string part(relative.substr(0, slash));
    if (part.empty() || part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (slash == std::string_view::npos) {
      return ::openat(dir, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    at = HostFd(next);
    dir = next;
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace

int OpenBeneath(int folderFd, const std::string& relative, int flags, mode_t mode, Beneath how) {
  if (how == Beneath::Openat2 && !openat2Missing.load(std::memory_order_relaxed)) {
    open_how h{};
    h.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    h.mode = (flags & O_CREAT) ? mode : 0;
    h.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, folderFd, relative.c_str(), &h, sizeof h);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    openat2Missing.store(true, std::memory_order_relaxed);
  }
  return OpenComponentWise(folderFd, relative, flags, mode);
}

int CreateTemporaryAt(int folderFd, const std::string& name, std::string& temp) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".new";
    int fd =
        ::openat(folderFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool IsStaleTemporary(std::string_view hostName) {
  // "." NAME "." PID "." N ".new", NAME not empty.
  constexpr std::string_view kEnd = ".new";
  if (hostName.size() < 1 + 1 + 2 + 2 + kEnd.size() || hostName[0] != '.' ||
      !hostName.ends_with(kEnd)) {
    return false;
  }
  std::string_view rest = hostName.substr(0, hostName.size() - kEnd.size());
  auto serialDot = rest.rfind('.');
  if (serialDot == std::string_view::npos) return false;
  std::string_view serial = rest.substr(serialDot + 1);
  rest = rest.substr(0, serialDot);
  auto pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return false;
  std::string_view pidText = rest.substr(pidDot + 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(serial) || !digits(pidText)) return false;
  long pid = std::stol(std::string(pidText));
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) return false;
  // A process that is gone; one we may not signal still lives.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int ReplaceFileAt(int folderFd, const std::string& name, std::span<const uint8_t> bytes) {
  std::string temp;
  int fd = CreateTemporaryAt(folderFd, name, temp);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < bytes.size() && !error;) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n < 0 ? errno : ENOSPC;
    }
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  // renameat replaces a link of that name itself, never what it points to.
  if (!error && ::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) error = errno;
  if (error) ::unlinkat(folderFd, temp.c_str(), 0);
  return error;
}

}  // namespace pc
