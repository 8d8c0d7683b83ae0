// Host file operations that never leave a folder.
//
// Everything is relative to an open descriptor of a folder. A path beneath
// it is opened with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel has it, else one component at a time with O_NOFOLLOW, so no link
// and no directory swapped for a link between a check and an open can lead
// outside. Files the platform writes itself are written to a fresh,
// exclusively created temporary name, synced and renamed over the old one:
// on any failure the old file stays as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// An owned host descriptor.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  HostFd(HostFd&& other) noexcept : fd_(other.Release()) {}
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

enum class Beneath { Openat2, ComponentWise };

// Opens `relative` ("SUB/FILE", host spelling) beneath `folderFd` without
// following a link at any component; -1 and errno on failure. `how` chooses
// the mechanism; Openat2 falls back to ComponentWise on kernels without it.
int OpenBeneath(int folderFd, const std::string& relative, int flags, mode_t mode = 0,
                Beneath how = Beneath::Openat2);

// Creates a fresh temporary for `name` in `folderFd`, exclusively and named
// ".NAME.PID.N.new" so that no DOS directory shows it and no other writer
// picks it; its descriptor (and `temp`, its name), or -1 and errno.
int CreateTemporaryAt(int folderFd, const std::string& name, std::string& temp);

// Whether a host name is such a temporary of a process that has ended (a
// writer killed before it could rename or remove it).
bool IsStaleTemporary(std::string_view hostName);

// Replaces `name` in `folderFd` with `bytes`: exclusive temporary file,
// every write and the close checked, fsync, rename. Returns 0 or the errno
// of the step that failed; the old file is kept on failure.
int ReplaceFileAt(int folderFd, const std::string& name, std::span<const uint8_t> bytes);

}  // namespace pc
