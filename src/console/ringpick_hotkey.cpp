#include "console/ringpick_hotkey.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "dialing/configuration.h"
#include "pc/dos/dos_path.h"
#include "startup/installation.h"

namespace pc::console {
namespace {

constexpr std::string_view kDefaultProgram = "C:\\RINGPICK.EXE";
constexpr size_t kHotkeyOffset = 54;  // in the record: scan code, then shift mask

// The hotkey of the record in the RINGPICK.CFG beside `program`: nothing
// when there is no such file or it holds less than a record (RingPick then
// keeps what its command line set).
std::optional<ringpick::HotkeyCode> ConfiguredHotkey(const RingPickHotkey::Drives& drives,
                                                     const DosPath& program) {
  HostFolderDrive* drive = drives(program.drive);
  if (!drive) return std::nullopt;
  HostFd fd;
  if (drive->Open(program.Directory(), std::string(ringpick::kConfigFileName), O_RDONLY,
                  HostFolderDrive::Create::No, fd) != 0) {
    return std::nullopt;
  }
  std::array<uint8_t, ringpick::kConfigRecordBytes> record{};
  size_t got = 0;
  while (got < record.size()) {
    const ssize_t n = ::read(fd.Get(), record.data() + got, record.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < record.size()) return std::nullopt;
  return static_cast<ringpick::HotkeyCode>(record[kHotkeyOffset] | record[kHotkeyOffset + 1] << 8);
}

bool IsRingPick(const DosPath& path) {
  const std::string name = path.Name();
  return name.substr(0, name.find('.')) == "RINGPICK";
}

}  // namespace

ringpick::HotkeyCode HotkeyOfCommandTail(std::string_view tail) {
  ringpick::HotkeyCode code = ringpick::kDefaultHotkey;
  for (size_t at = 0; at < tail.size();) {
    while (at < tail.size() && static_cast<unsigned char>(tail[at]) <= ' ') ++at;
    size_t end = at;
    while (end < tail.size() && static_cast<unsigned char>(tail[end]) > ' ') ++end;
    std::string_view word = tail.substr(at, end - at);
    at = end;
    if (!word.empty() && (word[0] == '/' || word[0] == '-' || word[0] == '\\')) {
      word.remove_prefix(1);
    }
    if (!word.empty() && (word[0] == 'K' || word[0] == 'k')) {
      code = ringpick::ParseHotkey(word.substr(1));
    }
  }
  return code;
}

RingPickHotkey::RingPickHotkey(Drives drives) : drives_(std::move(drives)) {
  code_ = starting_ = FromStart(kDefaultProgram, "");
}

ringpick::HotkeyCode RingPickHotkey::FromStart(std::string_view path, std::string_view tail) const {
  PathResult resolved = ResolveDosPath(path, 2, {}, Wildcards::Refuse);
  if (resolved.error == DosError::None) {
    if (auto configured = ConfiguredHotkey(drives_, resolved.path)) return *configured;
  }
  return HotkeyOfCommandTail(tail);
}

void RingPickHotkey::Saw(std::string_view event) {
  // After a reboot or a removal no copy is resident: the hotkey is again the
  // one a start would get.
  if (event == "reboot" || event == ringpick::kUnloadedEvent) {
    resident_ = false;
    code_ = starting_ = FromStart(kDefaultProgram, "");
  } else if (event.starts_with("exec ")) {
    std::string_view rest = event.substr(5);
    const size_t space = rest.find(' ');
    const std::string_view path = rest.substr(0, space);
    const std::string_view tail = space == std::string_view::npos ? "" : rest.substr(space + 1);
    PathResult resolved = ResolveDosPath(path, 2, {}, Wildcards::Refuse);
    if (resolved.error != DosError::None || !IsRingPick(resolved.path)) return;
    starting_ = FromStart(path, tail);
    // The configuration file may have changed since the last look.
    if (!resident_) code_ = FromStart(kDefaultProgram, "");
  } else if (event.starts_with("tsr RINGPICK ")) {
    resident_ = true;
    code_ = starting_;
  }
}

}  // namespace pc::console
