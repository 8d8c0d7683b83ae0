#include "pc/dos/host_folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "pc/dos/civil_date.h"
#include "pc/dos/dos_path.h"

namespace fs = std::filesystem;

namespace pc {

void DosTimeOfHostTime(fs::file_time_type t, uint16_t& date, uint16_t& time) {
  auto sys = std::chrono::file_clock::to_sys(t);
  int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t tod = secs - days * 86400;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  if (y < 1980) {
    y = 1980, m = 1, d = 1, tod = 0;
  } else if (y > 2107) {
    y = 2107, m = 12, d = 31, tod = 86398;
  }
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  time = static_cast<uint16_t>(((tod / 3600) << 11) | (((tod / 60) % 60) << 5) | ((tod % 60) / 2));
}

fs::file_time_type HostTimeOfDosTime(uint16_t date, uint16_t time) {
  int y = 1980 + (date >> 9);
  unsigned m = std::clamp<unsigned>((date >> 5) & 15, 1, 12);
  unsigned d = std::clamp<unsigned>(date & 31, 1, 31);
  int64_t secs = DaysFromCivil(y, m, d) * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 +
                 (time & 31) * 2;
  auto sys = std::chrono::sys_seconds(std::chrono::seconds(secs));
  return std::chrono::file_clock::from_sys(sys);
}

namespace {

int64_t HostStampNs(const struct stat& st) {
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t HostNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

HostFolderDrive::HostFolderDrive(DriveConfig config)
    : config_(std::move(config)), time_{HostStampNs, HostNowNs} {
  Load();
  // Reading the root clears it of stale temporaries.
  if (OpenRoot()) ReadNames(root_.Get(), "", folders_[""]);
}

void HostFolderDrive::SetTimeSource(TimeSource source) {
  time_ = std::move(source);
  folders_.clear();
}

std::string HostFolderDrive::Key(const std::vector<std::string>& dirs, const std::string& name) {
  std::string key;
  for (const auto& d : dirs) key += d + "\\";
  return key + name;
}

bool HostFolderDrive::OpenRoot() {
  // The folder itself is the user's choice and may be reached through a
  // link; nothing inside it is.
  if (!root_.Valid()) {
    root_ = HostFd(::open(config_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return root_.Valid();
}

HostFd HostFolderDrive::OpenFolder(const std::vector<std::string>& dirs) {
  if (!OpenRoot()) return HostFd();
  HostFd at(::fcntl(root_.Get(), F_DUPFD_CLOEXEC, 0));
  std::vector<std::string> walked;
  for (const auto& part : dirs) {
    // One level at a time, each beneath the descriptor of the one above.
    auto host = HostName(at.Get(), Key(walked, ""), part);
    if (!host) return HostFd();
    HostFd next(OpenBeneath(at.Get(), *host, O_RDONLY | O_DIRECTORY));
    if (!next.Valid()) return HostFd();
    at = std::move(next);
    walked.push_back(part);
  }
  return at;
}

namespace {

// Coarser than the kernel's tick, which sets a nanosecond stamp's real grain.
constexpr int64_t kFineGrainNs = 20'000'000;
// A stamp in whole seconds may come from FAT, which keeps two.
constexpr int64_t kCoarseGrainNs = 2'000'000'000;

int64_t GrainOf(int64_t stampNs) {
  return stampNs % 1'000'000'000 == 0 ? kCoarseGrainNs : kFineGrainNs;
}

std::string Lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

void HostFolderDrive::ReadNames(int folderFd, const std::string& dirKey, FolderNames& names) {
  names = FolderNames{};
  struct stat st {};
  // The time is taken before the reading, so a change during it is seen next time.
  if (::fstat(folderFd, &st) != 0) return;
  std::vector<std::string> host, stale;
  if (DIR* d = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))) {
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
      (IsStaleTemporary(e->d_name) ? stale : host).emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  if (!config_.writeProtected) {
    for (const auto& name : stale) ::unlinkat(folderFd, name.c_str(), 0);
  }
  std::sort(host.begin(), host.end());
  // Two host names that differ only in case: the first one keeps the name.
  std::vector<std::string> unnamed;
  for (const auto& h : host) {
    auto name = DosNameOfHostName(h);
    if (!name || !names.hostOfDos.emplace(*name, h).second) unnamed.push_back(h);
  }
  aliases_.Give(dirKey, unnamed, host, names.hostOfDos);
  names.known = true;
  names.device = st.st_dev;
  names.inode = st.st_ino;
  names.changedNs = time_.stampNs(st);
  // A change within the time stamp's grain of this reading may leave the
  // folder's time as it is: such a reading is not trusted for long.
  names.recent = time_.nowNs() - names.changedNs < GrainOf(names.changedNs);
  ++readings_;
  SaveAliases();
}

HostFolderDrive::FolderNames& HostFolderDrive::NamesOf(int folderFd, const std::string& dirKey) {
  FolderNames& names = folders_[dirKey];
  struct stat st {};
  if (::fstat(folderFd, &st) != 0) {
    names = FolderNames{};
    return names;
  }
  if (!names.known || names.recent || names.device != st.st_dev || names.inode != st.st_ino ||
      names.changedNs != time_.stampNs(st)) {
    ReadNames(folderFd, dirKey, names);
  }
  return names;
}

std::optional<std::string> HostFolderDrive::HostName(int folderFd, const std::string& dirKey,
                                                     const std::string& dosName) {
  const uint64_t readingsBefore = readings_;
  FolderNames& names = NamesOf(folderFd, dirKey);
  auto it = names.hostOfDos.find(dosName);
  if (it != names.hostOfDos.end()) return it->second;
  // A file made on the host within the time stamp's grain of the last
  // reading: its usual spellings are looked for directly.
  for (const std::string& spelling : {dosName, Lower(dosName)}) {
    struct stat st {};
    if (::fstatat(folderFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      names.hostOfDos[dosName] = spelling;
      names.entries.reset();
      return spelling;
    }
  }
  // Any other spelling the host may have made meanwhile: a folder whose
  // stamps missed the change is read again before the name counts as absent.
  if (readings_ != readingsBefore) return std::nullopt;
  ReadNames(folderFd, dirKey, names);
  it = names.hostOfDos.find(dosName);
  if (it != names.hostOfDos.end()) return it->second;
  return std::nullopt;
}

std::optional<DriveEntry> HostFolderDrive::EntryAt(int folderFd,
                                                   const std::vector<std::string>& dirs,
                                                   const std::string& dosName,
                                                   const std::string& hostName) {
  struct stat st {};
  if (::fstatat(folderFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  DriveEntry e;
  e.name = dosName;
  e.hostName = hostName;
  if (S_ISDIR(st.st_mode)) {
    e.isDirectory = true;
  } else if (S_ISREG(st.st_mode)) {
    e.size =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), 0xFFFFFFFFu));
  } else {
    return std::nullopt;  // links, sockets, devices: not part of the drive
  }
  auto since =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  auto sys = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
  DosTimeOfHostTime(std::chrono::file_clock::from_sys(sys), e.date, e.time);
  e.attributes = Attributes(Key(dirs, e.name), e.isDirectory);
  return e;
}

bool HostFolderDrive::HasDirectory(const std::vector<std::string>& dirs) {
  return OpenFolder(dirs).Valid();
}

const std::vector<DriveEntry>& HostFolderDrive::List(const std::vector<std::string>& dirs,
                                                     Listing listing) {
  static const std::vector<DriveEntry> kNone;
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return kNone;
  std::string dirKey = Key(dirs, "");
  FolderNames& names = folders_[dirKey];
  if (listing == Listing::Reread) {
    ReadNames(folder.Get(), dirKey, names);
  } else {
    // The next entries of a search come from the reading it started with
    // while the folder's time stays, even a reading within the time's grain
    // of a change: such a change shows to the next search.
    struct stat st {};
    if (names.entries && names.known && ::fstat(folder.Get(), &st) == 0 &&
        names.device == st.st_dev && names.inode == st.st_ino &&
        names.changedNs == time_.stampNs(st)) {
      return *names.entries;
    }
    NamesOf(folder.Get(), dirKey);
    if (names.entries) return *names.entries;
  }
  std::vector<DriveEntry> out;
  out.reserve(names.hostOfDos.size());
  for (const auto& [dos, host] : names.hostOfDos) {
    if (auto e = EntryAt(folder.Get(), dirs, dos, host)) out.push_back(std::move(*e));
  }
  names.entries = std::move(out);
  return *names.entries;
}

std::optional<DriveEntry> HostFolderDrive::Lookup(const std::vector<std::string>& dirs,
                                                  const std::string& name) {
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return std::nullopt;
  std::string dirKey = Key(dirs, "");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto host = HostName(folder.Get(), dirKey, name);
    if (!host) return std::nullopt;
    if (auto e = EntryAt(folder.Get(), dirs, name, *host)) return e;
    // Gone or replaced on the host since the names were read.
    folders_[dirKey].known = false;
  }
  return std::nullopt;
}

void HostFolderDrive::Changed(int folderFd, const std::string& dirKey, const std::string& dosName,
                              std::optional<std::string> hostName) {
  FolderNames& names = folders_[dirKey];
  names.entries.reset();
  if (!hostName) {
    aliases_.Drop(dirKey, dosName);
    SaveAliases();
  }
  if (!names.known) return;
  if (hostName) {
    names.hostOfDos[dosName] = std::move(*hostName);
  } else {
    names.hostOfDos.erase(dosName);
  }
  KeepFolderTime(folderFd, names);
}

void HostFolderDrive::KeepFolderTime(int folderFd, FolderNames& names) {
  // The folder's new time is the drive's own change.
  struct stat st {};
  if (names.known && ::fstat(folderFd, &st) == 0) {
    names.changedNs = time_.stampNs(st);
    names.recent = false;
  } else {
    names.known = false;
  }
}

int HostFolderDrive::Open(const std::vector<std::string>& dirs, const std::string& name, int flags,
                          Create create, HostFd& out) {
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return ENOENT;
  std::string dirKey = Key(dirs, "");
  auto host = HostName(folder.Get(), dirKey, name);
  if (host) {
    if (create == Create::Truncate) {
      flags |= O_TRUNC;
      folders_[dirKey].entries.reset();
    }
    out = HostFd(OpenBeneath(folder.Get(), *host, flags));
    return out.Valid() ? 0 : errno;
  }
  if (create == Create::No) return ENOENT;
  out = HostFd(OpenBeneath(folder.Get(), name, flags | O_CREAT | O_EXCL, 0644));
  if (!out.Valid()) return errno;
  Changed(folder.Get(), dirKey, name, name);
  return 0;
}

int HostFolderDrive::OpenReplacement(const std::vector<std::string>& dirs, const std::string& name,
                                     HostFd& out, Replacement& replacement) {
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return ENOENT;
  auto host = HostName(folder.Get(), Key(dirs, ""), name);
  struct stat old {};
  if (!host || ::fstatat(folder.Get(), host->c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    return ENOENT;
  }
  if (!S_ISREG(old.st_mode)) return EACCES;
  out = HostFd(CreateTemporaryAt(folder.Get(), *host, replacement.temporary));
  if (!out.Valid()) return errno;
  // The new file starts with the old one's permissions.
  ::fchmod(out.Get(), old.st_mode & 07777);
  replacement.device = old.st_dev;
  replacement.inode = old.st_ino;
  replaced_.insert({old.st_dev, old.st_ino});
  return 0;
}

void HostFolderDrive::EndReplacement(const Replacement& replacement) {
  auto it = replaced_.find({replacement.device, replacement.inode});
  if (it != replaced_.end()) replaced_.erase(it);
}

int HostFolderDrive::CommitReplacement(const std::vector<std::string>& dirs,
                                       const std::string& name, const Replacement& replacement) {
  EndReplacement(replacement);
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return ENOENT;
  std::string dirKey = Key(dirs, "");
  // The old file may have gone meanwhile (deleted through another handle).
  std::string host = HostName(folder.Get(), dirKey, name).value_or(name);
  if (::renameat(folder.Get(), replacement.temporary.c_str(), folder.Get(), host.c_str()) != 0) {
    int error = errno;
    ::unlinkat(folder.Get(), replacement.temporary.c_str(), 0);
    return error;
  }
  Changed(folder.Get(), dirKey, name, host);
  return 0;
}

void HostFolderDrive::DiscardReplacement(const std::vector<std::string>& dirs,
                                         const Replacement& replacement) {
  EndReplacement(replacement);
  HostFd folder = OpenFolder(dirs);
  if (folder.Valid()) ::unlinkat(folder.Get(), replacement.temporary.c_str(), 0);
}

int HostFolderDrive::Remove(const std::vector<std::string>& dirs, const std::string& name) {
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return ENOENT;
  std::string dirKey = Key(dirs, "");
  auto host = HostName(folder.Get(), dirKey, name);
  if (!host) return ENOENT;
  if (::unlinkat(folder.Get(), host->c_str(), 0) != 0) return errno;
  Changed(folder.Get(), dirKey, name, std::nullopt);
  return 0;
}

int HostFolderDrive::MakeDirectory(const std::vector<std::string>& dirs, const std::string& name) {
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return ENOENT;
  if (::mkdirat(folder.Get(), name.c_str(), 0755) != 0) return errno;
  Changed(folder.Get(), Key(dirs, ""), name, name);
  return 0;
}

int HostFolderDrive::RemoveDirectory(const std::vector<std::string>& dirs,
                                     const std::string& name) {
  HostFd folder = OpenFolder(dirs);
  if (!folder.Valid()) return ENOENT;
  std::string dirKey = Key(dirs, "");
  auto host = HostName(folder.Get(), dirKey, name);
  if (!host) return ENOENT;
  if (::unlinkat(folder.Get(), host->c_str(), AT_REMOVEDIR) != 0) return errno;
  Changed(folder.Get(), dirKey, name, std::nullopt);
  return 0;
}

int HostFolderDrive::Move(const std::vector<std::string>& fromDirs, const std::string& fromName,
                          const std::vector<std::string>& toDirs, const std::string& toName) {
  HostFd from = OpenFolder(fromDirs);
  HostFd to = OpenFolder(toDirs);
  if (!from.Valid() || !to.Valid()) return ENOENT;
  std::string fromKey = Key(fromDirs, ""), toKey = Key(toDirs, "");
  auto host = HostName(from.Get(), fromKey, fromName);
  if (!host) return ENOENT;
  if (::renameat2(from.Get(), host->c_str(), to.Get(), toName.c_str(), RENAME_NOREPLACE) != 0) {
    return errno;
  }
  Changed(from.Get(), fromKey, fromName, std::nullopt);
  Changed(to.Get(), toKey, toName, toName);
  return 0;
}

namespace {

constexpr uint8_t kNormalFile = Bit(DosAttribute::Archive);

// The journal is rewritten whole once it holds this many lines more than
// twice its entries: a pop-up's dozen lines rarely cause a rewrite.
constexpr size_t kJournalSlackLines = 64;

std::string AttributeLine(const std::string& key, uint8_t value) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", value);
  return std::string(hex) + ' ' + key + '\n';
}

}  // namespace

std::map<std::string, uint8_t> HostFolderDrive::ParseAttributes(std::string_view text) {
  std::map<std::string, uint8_t> attributes;
  // Only whole lines: a write cut short leaves its line without an end.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
    std::istringstream fields(std::string(text.substr(at, end - at)));
    unsigned value;
    std::string key;
    if (!(fields >> std::hex >> value >> key)) continue;
    if (value == kNormalFile) {
      attributes.erase(key);  // 20 is normal for a file and for a directory alike
    } else {
      attributes[key] = static_cast<uint8_t>(value);
    }
  }
  return attributes;
}

std::string HostFolderDrive::ReadSidecar(const char* name) {
  std::string text;
  if (!OpenRoot()) return text;
  HostFd fd(OpenBeneath(root_.Get(), name, O_RDONLY));
  if (!fd.Valid()) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.Get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

void HostFolderDrive::SaveAliases() {
  // A write-protected drive keeps its aliases for the session only. The
  // root's names are read again after the write: it may come in the middle
  // of a reading, which must not be trusted past it.
  if (!aliases_.Changed() || config_.writeProtected || !OpenRoot()) return;
  std::string text = aliases_.Save();
  if (text.empty()) {
    ::unlinkat(root_.Get(), LongNameAliases::kAliasFile, 0);
  } else {
    ++syncs_;
    ReplaceFileAt(root_.Get(), LongNameAliases::kAliasFile,
                  std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
}

void HostFolderDrive::Load() {
  attributes_.clear();
  aliases_.Load(ReadSidecar(LongNameAliases::kAliasFile));
  std::string text = ReadSidecar(kAttributeFile);
  attributes_ = ParseAttributes(text);
  sidecarLines_ = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A torn last line would run into the next one appended: rewrite first.
  appendable_ = !text.empty() && text.back() == '\n';
}

bool HostFolderDrive::Save(const std::map<std::string, uint8_t>& attributes) {
  if (!OpenRoot()) return false;
  appendable_ = false;
  if (attributes.empty()) {
    if (::unlinkat(root_.Get(), kAttributeFile, 0) != 0 && errno != ENOENT) return false;
    sidecarLines_ = 0;
    KeepFolderTime(root_.Get(), folders_[""]);
    return true;
  }
  std::string text;
  for (const auto& [key, value] : attributes) text += AttributeLine(key, value);
  ++syncs_;
  if (ReplaceFileAt(root_.Get(), kAttributeFile,
                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) != 0) {
    return false;
  }
  sidecarLines_ = attributes.size();
  appendable_ = true;
  KeepFolderTime(root_.Get(), folders_[""]);
  return true;
}

bool HostFolderDrive::Append(const std::string& lines, size_t count) {
  if (!appendable_ || !OpenRoot()) return false;
  HostFd fd(OpenBeneath(root_.Get(), kAttributeFile, O_WRONLY | O_APPEND));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ssize_t n;
  do {
    n = ::write(fd.Get(), lines.data(), lines.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(lines.size())) {
    // Cut back what part went, or leave the file to a whole rewrite.
    if (n > 0 && ::ftruncate(fd.Get(), st.st_size) != 0) appendable_ = false;
    return false;
  }
  if (::close(fd.Release()) != 0) {
    appendable_ = false;
    return false;
  }
  sidecarLines_ += count;
  return true;
}

bool HostFolderDrive::Store(std::map<std::string, uint8_t> attributes) {
  if (attributes == attributes_) return true;
  // A write-protected drive keeps a change for the session only.
  if (!config_.writeProtected) {
    std::string lines;
    size_t count = 0;
    for (const auto& [key, value] : attributes) {
      auto was = attributes_.find(key);
      if (was == attributes_.end() || was->second != value) {
        lines += AttributeLine(key, value);
        ++count;
      }
    }
    for (const auto& [key, value] : attributes_) {
      if (!attributes.contains(key)) {
        lines += AttributeLine(key, kNormalFile);
        ++count;
      }
    }
    const bool compact =
        attributes.empty() || sidecarLines_ + count > 2 * attributes.size() + kJournalSlackLines;
    if ((compact || !Append(lines, count)) && !Save(attributes)) return false;
  }
  attributes_ = std::move(attributes);
  for (auto& [key, names] : folders_) names.entries.reset();
  return true;
}

uint8_t HostFolderDrive::Attributes(const std::string& key, bool isDirectory) const {
  auto it = attributes_.find(key);
  if (isDirectory) {
    uint8_t kept = it == attributes_.end() ? 0 : it->second;
    return static_cast<uint8_t>((kept & ~Bit(DosAttribute::Archive)) |
                                Bit(DosAttribute::Directory));
  }
  return it == attributes_.end() ? Bit(DosAttribute::Archive) : it->second;
}

bool HostFolderDrive::SetAttributes(const std::string& key, uint8_t attributes, bool isDirectory) {
  uint8_t kept = static_cast<uint8_t>(attributes & 0x27);
  if (isDirectory) kept &= static_cast<uint8_t>(~Bit(DosAttribute::Archive));
  uint8_t normal = isDirectory ? 0 : Bit(DosAttribute::Archive);
  auto next = attributes_;
  if (kept == normal) {
    next.erase(key);
  } else {
    next[key] = kept;
  }
  return Store(std::move(next));
}

bool HostFolderDrive::Forget(const std::string& key) {
  auto next = attributes_;
  next.erase(key);
  // A removed directory takes its entries' attributes with it.
  std::string prefix = key + "\\";
  for (auto it = next.lower_bound(prefix);
       it != next.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    it = next.erase(it);
  }
  return Store(std::move(next));
}

bool HostFolderDrive::Rename(const std::string& from, const std::string& to) {
  auto next = attributes_;
  std::map<std::string, uint8_t> moved;
  std::string prefix = from + "\\";
  for (auto it = next.begin(); it != next.end();) {
    if (it->first == from) {
      moved[to] = it->second;
      it = next.erase(it);
    } else if (it->first.compare(0, prefix.size(), prefix) == 0) {
      moved[to + "\\" + it->first.substr(prefix.size())] = it->second;
      it = next.erase(it);
    } else {
      ++it;
    }
  }
  next.erase(to);
  for (auto& [k, v] : moved) next[k] = v;
  return Store(std::move(next));
}

uint64_t HostFolderDrive::UsedBytes(uint32_t clusterBytes) const {
  uint64_t used = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(config_.folder, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (ec) break;
    uint64_t bytes = clusterBytes;  // a directory takes a cluster
    if (st.type() == fs::file_type::regular) {
      const auto name = it->path().filename();
      if (name == kAttributeFile || name == LongNameAliases::kAliasFile) continue;
      struct stat file {};
      if (::lstat(it->path().c_str(), &file) != 0) continue;
      if (replaced_.count({file.st_dev, file.st_ino})) continue;  // as good as emptied
      bytes = static_cast<uint64_t>(file.st_size);
    } else if (st.type() != fs::file_type::directory) {
      continue;
    }
    used += (bytes + clusterBytes - 1) / clusterBytes * clusterBytes;
  }
  return used;
}

DriveSpace HostFolderDrive::Space() const {
  // DOS counts clusters in 16 bits: the cluster grows with the disk, up to
  // 32 KB (a 2 GB disk), as FAT16 does.
  constexpr uint64_t kMaxDiskBytes = 65525ull * 32768;
  uint64_t total = 0, available = 0;
  if (config_.sizeKb) {
    total = std::min<uint64_t>(uint64_t{*config_.sizeKb} * 1024, kMaxDiskBytes);
  } else {
    std::error_code ec;
    auto info = fs::space(config_.folder, ec);
    total = ec ? 0 : std::min<uint64_t>(info.capacity, kMaxDiskBytes);
    available = ec ? 0 : std::min<uint64_t>(info.available, total);
  }
  DriveSpace s;
  s.sectorsPerCluster = 1;
  while (s.sectorsPerCluster < 64 && total / s.ClusterBytes() > 65525) s.sectorsPerCluster *= 2;
  s.totalClusters = static_cast<uint16_t>(std::min<uint64_t>(total / s.ClusterBytes(), 65525));
  if (config_.sizeKb) {
    uint64_t used = UsedBytes(s.ClusterBytes());
    available = used >= total ? 0 : total - used;
  }
  s.freeClusters =
      static_cast<uint16_t>(std::min<uint64_t>(available / s.ClusterBytes(), s.totalClusters));
  return s;
}

}  // namespace pc
