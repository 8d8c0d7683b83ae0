// A DOS drive that is a folder on the host.
//
// DOS names are upper-case 8.3 names; a host file shows on the drive under its
// own name when that is a valid 8.3 name in any case (found
// case-insensitively), and under a kept alias otherwise (long_name_aliases.h).
// Everything is reached beneath a descriptor of the folder and symbolic links
// are never followed (host_files.h), so nothing outside the folder is
// reachable. The DOS attributes (read-only, hidden, system, archive) live in
// a sidecar file at the folder's root whose name is no 8.3 name, so DIR never
// shows it and the attributes survive restarts. A drive may be
// write-protected and may have a size limit that sets its free space.
//
// The sidecar is a journal: lines "HH NAME" (hex attributes, 20 the normal
// ones), a later line for a name overriding an earlier one. A DOS call that
// changes the attributes appends the lines that differ from the file, in one
// write, before it reports success; a call that changes nothing writes
// nothing. Appending never endangers what the file held (a torn last line is
// ignored), so only the occasional rewrite of the whole file, when the
// journal has grown well past the entries it holds, is synced and renamed
// into place. A failed write leaves the file as it was and the call fails.
//
// Looking a name up does not list its folder: the drive keeps each folder's
// DOS-to-host names and reads them again only when the folder's change time
// moves (a file made on the host). A reading is trusted only once the
// folder's time has been still for longer than its stamps' grain (20 ms for
// a stamp with nanoseconds, 2 s for one in whole seconds, as ext4 with small
// inodes or FAT keep them), and a name not found is looked for in a fresh
// reading before DOS says so. Its own changes update what it keeps. A
// directory search always reads the folder afresh.
//
// Opening the drive removes the temporaries (".NAME.PID.N.new") that a
// process killed while replacing a file left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "pc/board/machine_config.h"
#include "pc/dos/host_files.h"
#include "pc/dos/long_name_aliases.h"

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
  std::string name;      // DOS spelling, "NAME.EXT"
  std::string hostName;  // the host's spelling, in its folder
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

  // Where the drive reads time: a folder's change stamp and the clock, in
  // nanoseconds. A test replaces them to give a folder coarse stamps.
  struct TimeSource {
    std::function<int64_t(const struct stat&)> stampNs;
    std::function<int64_t()> nowNs;
  };
  void SetTimeSource(TimeSource source);

  char Letter() const { return config_.letter; }
  bool WriteProtected() const { return config_.writeProtected; }
  const std::filesystem::path& Folder() const { return config_.folder; }

  // Whether a DOS directory (components from the root) exists.
  bool HasDirectory(const std::vector<std::string>& dirs);
  // Every entry of a directory, under its DOS name, in DOS name order (a
  // search resumes after the name it found last). Reread reads the folder
  // afresh; Kept may give the last reading while the folder has not changed
  // (the next entries of a search). The listing stays valid until the
  // drive's next call.
  enum class Listing { Reread, Kept };
  const std::vector<DriveEntry>& List(const std::vector<std::string>& dirs,
                                      Listing listing = Listing::Reread);
  std::optional<DriveEntry> Lookup(const std::vector<std::string>& dirs, const std::string& name);

  // Host operations on entries, beneath the folder. Each returns 0 or errno.
  enum class Create { No, Truncate };
  // An open descriptor of an existing entry, or of a new file (created
  // exclusively) or an existing one emptied with Create::Truncate.
  int Open(const std::vector<std::string>& dirs, const std::string& name, int flags, Create create,
           HostFd& out);
  // A new file for `name` (which exists) that takes its place only when
  // committed: a temporary beside it, so that a failure or a crash before
  // then keeps the old file whole. The old file counts as emptied for the
  // drive's size limit meanwhile, as DOS frees its clusters.
  struct Replacement {
    std::string temporary;  // host name, beside the old file
    dev_t device = 0;       // the old file's
    ino_t inode = 0;
  };
  int OpenReplacement(const std::vector<std::string>& dirs, const std::string& name, HostFd& out,
                      Replacement& replacement);
  // Renames the temporary over the old file, keeping its permissions; on
  // failure the temporary goes and the old file stays.
  int CommitReplacement(const std::vector<std::string>& dirs, const std::string& name,
                        const Replacement& replacement);
  void DiscardReplacement(const std::vector<std::string>& dirs, const Replacement& replacement);
  int Remove(const std::vector<std::string>& dirs, const std::string& name);
  int MakeDirectory(const std::vector<std::string>& dirs, const std::string& name);
  int RemoveDirectory(const std::vector<std::string>& dirs, const std::string& name);
  // Moves an entry; never replaces an existing one.
  int Move(const std::vector<std::string>& fromDirs, const std::string& fromName,
           const std::vector<std::string>& toDirs, const std::string& toName);

  // The DOS attributes of an entry (a path from the root, "DIR\NAME.EXT").
  // A change is written once; false (and nothing changed) when the host
  // cannot keep it.
  uint8_t Attributes(const std::string& key, bool isDirectory) const;
  bool SetAttributes(const std::string& key, uint8_t attributes, bool isDirectory);
  bool Forget(const std::string& key);
  bool Rename(const std::string& from, const std::string& to);

  DriveSpace Space() const;

  // How often the drive has synced a file to the host disk (the sidecar's
  // rewrites): the costly part of an attribute change.
  uint64_t Syncs() const { return syncs_; }

  // The sidecar's text as the drive reads it: entries whose attributes are
  // not the normal ones.
  static std::map<std::string, uint8_t> ParseAttributes(std::string_view text);

  static std::string Key(const std::vector<std::string>& dirs, const std::string& name);

 private:
  // What the drive keeps of one host folder.
  struct FolderNames {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t changedNs = 0;
    bool recent = false;  // read within the time stamp's grain of a change
    std::map<std::string, std::string> hostOfDos;
    std::optional<std::vector<DriveEntry>> entries;  // the last full listing
  };

  bool OpenRoot();
  HostFd OpenFolder(const std::vector<std::string>& dirs);
  FolderNames& NamesOf(int folderFd, const std::string& dirKey);
  void ReadNames(int folderFd, const std::string& dirKey, FolderNames& names);
  std::optional<std::string> HostName(int folderFd, const std::string& dirKey,
                                      const std::string& dosName);
  std::optional<DriveEntry> EntryAt(int folderFd, const std::vector<std::string>& dirs,
                                    const std::string& dosName, const std::string& hostName);
  // Records a change the drive made itself in a folder.
  void Changed(int folderFd, const std::string& dirKey, const std::string& dosName,
               std::optional<std::string> hostName);
  void KeepFolderTime(int folderFd, FolderNames& names);
  void EndReplacement(const Replacement& replacement);
  std::string ReadSidecar(const char* name);
  void SaveAliases();
  void Load();
  bool Save(const std::map<std::string, uint8_t>& attributes);
  bool Append(const std::string& lines, size_t count);
  bool Store(std::map<std::string, uint8_t> attributes);
  uint64_t UsedBytes(uint32_t clusterBytes) const;

  DriveConfig config_;
  TimeSource time_;
  uint64_t readings_ = 0;  // folder readings so far, to tell a fresh one
  HostFd root_;
  std::map<std::string, uint8_t> attributes_;  // entries whose attributes are not the default
  size_t sidecarLines_ = 0;                    // lines in the sidecar, superseded ones too
  bool appendable_ = false;  // the sidecar is the drive's own, whole to its last line
  uint64_t syncs_ = 0;
  std::map<std::string, FolderNames> folders_;       // by the DOS key of the folder ("" = root)
  std::multiset<std::pair<dev_t, ino_t>> replaced_;  // old files with a replacement open
  LongNameAliases aliases_;
};

// DOS packed date and time from a host file time.
void DosTimeOfHostTime(std::filesystem::file_time_type t, uint16_t& date, uint16_t& time);
std::filesystem::file_time_type HostTimeOfDosTime(uint16_t date, uint16_t time);

}  // namespace pc
