#include "pc/dos/host_folder_drive.h"

#include <algorithm>
#include <chrono>
#include <fstream>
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

HostFolderDrive::HostFolderDrive(DriveConfig config) : config_(std::move(config)) {
  Load();
}

std::string HostFolderDrive::Key(const std::vector<std::string>& dirs, const std::string& name) {
  std::string key;
  for (const auto& d : dirs) key += d + "\\";
  return key + name;
}

void HostFolderDrive::Load() {
  attributes_.clear();
  std::ifstream in(config_.folder / kAttributeFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    unsigned value;
    std::string key;
    if (fields >> std::hex >> value >> key) attributes_[key] = static_cast<uint8_t>(value);
  }
}

void HostFolderDrive::Save() const {
  if (config_.writeProtected) return;
  fs::path target = config_.folder / kAttributeFile;
  fs::path temp = config_.folder / (std::string(kAttributeFile) + ".new");
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return;
    for (const auto& [key, value] : attributes_) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", value);
      out << hex << ' ' << key << '\n';
    }
  }
  std::error_code ec;
  if (attributes_.empty()) {
    fs::remove(temp, ec);
    fs::remove(target, ec);
  } else {
    fs::rename(temp, target, ec);
  }
}

std::optional<fs::path> HostFolderDrive::FindDirectory(const std::vector<std::string>& dirs) const {
  fs::path at = config_.folder;
  // The folder itself is the user's choice and may be reached through a
  // link; nothing inside it is.
  std::error_code ec;
  if (!fs::is_directory(at, ec)) return std::nullopt;
  std::vector<std::string> walked;
  for (const auto& part : dirs) {
    auto entry = Lookup(walked, part);
    if (!entry || !entry->isDirectory) return std::nullopt;
    at = entry->host;
    walked.push_back(part);
  }
  return at;
}

std::vector<DriveEntry> HostFolderDrive::List(const std::vector<std::string>& dirs) const {
  std::vector<DriveEntry> out;
  fs::path folder = config_.folder;
  std::vector<std::string> walked;
  for (const auto& part : dirs) {
    // Resolved one level at a time, so every level is a real directory.
    std::vector<DriveEntry> level = List(walked);
    auto it = std::find_if(level.begin(), level.end(),
                           [&](const DriveEntry& e) { return e.name == part && e.isDirectory; });
    if (it == level.end()) return out;
    folder = it->host;
    walked.push_back(part);
  }
  std::error_code ec;
  std::vector<fs::directory_entry> host;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    host.push_back(*it);
  }
  std::sort(host.begin(), host.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename() < b.path().filename();
            });
  for (const auto& h : host) {
    auto name = DosNameOfHostName(h.path().filename().string());
    if (!name) continue;
    if (std::any_of(out.begin(), out.end(), [&](const DriveEntry& e) { return e.name == *name; })) {
      continue;  // two host names that differ only in case: the first one wins
    }
    auto st = h.symlink_status(ec);
    if (ec) continue;
    DriveEntry e;
    e.name = *name;
    e.host = h.path();
    if (st.type() == fs::file_type::directory) {
      e.isDirectory = true;
    } else if (st.type() == fs::file_type::regular) {
      auto size = fs::file_size(h.path(), ec);
      e.size = ec ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(size, 0xFFFFFFFFu));
    } else {
      continue;  // links, sockets, devices: not part of the drive
    }
    auto t = fs::last_write_time(h.path(), ec);
    if (!ec) DosTimeOfHostTime(t, e.date, e.time);
    e.attributes = Attributes(Key(walked, e.name), e.isDirectory);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<DriveEntry> HostFolderDrive::Lookup(const std::vector<std::string>& dirs,
                                                  const std::string& name) const {
  for (auto& e : List(dirs)) {
    if (e.name == name) return e;
  }
  return std::nullopt;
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

void HostFolderDrive::SetAttributes(const std::string& key, uint8_t attributes, bool isDirectory) {
  uint8_t kept = static_cast<uint8_t>(attributes & 0x27);
  if (isDirectory) kept &= static_cast<uint8_t>(~Bit(DosAttribute::Archive));
  uint8_t normal = isDirectory ? 0 : Bit(DosAttribute::Archive);
  if (kept == normal) {
    if (attributes_.erase(key) == 0) return;
  } else {
    auto it = attributes_.find(key);
    if (it != attributes_.end() && it->second == kept) return;
    attributes_[key] = kept;
  }
  Save();
}

void HostFolderDrive::Forget(const std::string& key) {
  bool changed = attributes_.erase(key) > 0;
  // A removed directory takes its entries' attributes with it.
  std::string prefix = key + "\\";
  for (auto it = attributes_.lower_bound(prefix);
       it != attributes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    it = attributes_.erase(it);
    changed = true;
  }
  if (changed) Save();
}

void HostFolderDrive::Rename(const std::string& from, const std::string& to) {
  std::map<std::string, uint8_t> moved;
  std::string prefix = from + "\\";
  for (auto it = attributes_.begin(); it != attributes_.end();) {
    if (it->first == from) {
      moved[to] = it->second;
      it = attributes_.erase(it);
    } else if (it->first.compare(0, prefix.size(), prefix) == 0) {
      moved[to + "\\" + it->first.substr(prefix.size())] = it->second;
      it = attributes_.erase(it);
    } else {
      ++it;
    }
  }
  attributes_.erase(to);
  for (auto& [k, v] : moved) attributes_[k] = v;
  Save();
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
      if (it->path().filename() == kAttributeFile) continue;
      bytes = fs::file_size(it->path(), ec);
      if (ec) continue;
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
