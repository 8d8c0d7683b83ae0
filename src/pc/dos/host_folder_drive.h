// A DOS drive that is a folder on the host.
//
// DOS names are upper-case 8.3 names; a host file shows on the drive when its
// name is a valid 8.3 name in any case, and is found case-insensitively.
// Symbolic links are never followed, so nothing outside the folder is
// reachable. The DOS attributes (read-only, hidden, system, archive) live in
// a sidecar file at the folder's root whose name is no 8.3 name, so DIR never
// shows it and the attributes survive restarts. A drive may be
// write-protected and may have a size limit that sets its free space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/board/machine_config.h"

namespace pc {

enum class DosAttribute : uint8_t {
  ReadOnly = 0x01,
  Hidden = 0x02,
  System = 0x04,
  VolumeLabel = 0x08,
  Directory = 0x10,
  Archive = 0x20,
  Device = 0x40,
};
constexpr uint8_t operator|(DosAttribute a, DosAttribute b) {
  return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr uint8_t Bit(DosAttribute a) {
  return static_cast<uint8_t>(a);
}

struct DriveEntry {
  std::string name;  // DOS spelling, "NAME.EXT"
  std::filesystem::path host;
  bool isDirectory = false;
  uint32_t size = 0;
  uint8_t attributes = 0;
  uint16_t date = 0;  // DOS packed date and time of the last write
  uint16_t time = 0;
};

struct DriveSpace {
  uint16_t sectorsPerCluster = 8;
  uint16_t bytesPerSector = 512;
  uint16_t totalClusters = 0;
  uint16_t freeClusters = 0;
  uint32_t ClusterBytes() const { return uint32_t{sectorsPerCluster} * bytesPerSector; }
  uint64_t FreeBytes() const { return uint64_t{freeClusters} * ClusterBytes(); }
};

class HostFolderDrive {
 public:
  // The sidecar that keeps the DOS attributes.
  static constexpr const char* kAttributeFile = ".dos-attributes";

  explicit HostFolderDrive(DriveConfig config);

  char Letter() const { return config_.letter; }
  bool WriteProtected() const { return config_.writeProtected; }
  const std::filesystem::path& Folder() const { return config_.folder; }

  // The host folder of a DOS directory (components from the root), or
  // nothing when some component is missing or is no directory.
  std::optional<std::filesystem::path> FindDirectory(const std::vector<std::string>& dirs) const;
  // Every entry of a directory that has an 8.3 name, sorted by name.
  std::vector<DriveEntry> List(const std::vector<std::string>& dirs) const;
  std::optional<DriveEntry> Lookup(const std::vector<std::string>& dirs,
                                   const std::string& name) const;

  // The DOS attributes of an entry (a path from the root, "DIR\NAME.EXT").
  uint8_t Attributes(const std::string& key, bool isDirectory) const;
  void SetAttributes(const std::string& key, uint8_t attributes, bool isDirectory);
  void Forget(const std::string& key);
  void Rename(const std::string& from, const std::string& to);

  DriveSpace Space() const;

  static std::string Key(const std::vector<std::string>& dirs, const std::string& name);

 private:
  void Load();
  void Save() const;
  uint64_t UsedBytes(uint32_t clusterBytes) const;

  DriveConfig config_;
  std::map<std::string, uint8_t> attributes_;  // entries whose attributes are not the default
};

// DOS packed date and time from a host file time.
void DosTimeOfHostTime(std::filesystem::file_time_type t, uint16_t& date, uint16_t& time);
std::filesystem::file_time_type HostTimeOfDosTime(uint16_t date, uint16_t time);

}  // namespace pc
