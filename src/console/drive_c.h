// Where drive C: lives when the command line names no folder for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "console/options.h"
#include "pc/dos/program_registry.h"

namespace pc::console {

// $XDG_DATA_HOME/ringpick-pc/C, or ~/.local/share/ringpick-pc/C; empty when
// neither variable gives an absolute folder.
std::filesystem::path DefaultDriveCFolder(const char* xdgDataHome, const char* home);

// Where temporary folders go: `tmpdir` (the TMPDIR variable) unless it is
// unset or empty, else /tmp.
std::filesystem::path TemporaryFolderBase(const char* tmpdir);

// A fresh folder under the temporary folder base, removed with all it holds
// when the object goes.
class TemporaryFolder {
 public:
  // Throws std::runtime_error naming the folder and the reason when none
  // can be made.
  explicit TemporaryFolder(const char* tmpdir);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Gives the machine a drive C: and creates its folder when missing (a folder
// named on the command line only when its parent exists, the default one
// with the folders above it); every other drive's folder must exist. Unless one was named, C: is
// the persistent default folder in the terminal, and for a headless run a fresh folder held in
// `scratch`, so a script sees no files left by other runs. Returns an error text, empty on success.
std::string PrepareDriveC(FrontEndOptions& options, const char* xdgDataHome, const char* home,
                          std::optional<TemporaryFolder>& scratch);

// The PC's clock at power-on as a host time: the stamp of the files the front
// end puts on a drive. A script's clock is fixed, so its DIR is the same
// every run; the terminal's starts at the host's local time, so its files
// agree with the PC's own TIME and DATE.
std::filesystem::file_time_type PowerOnTime(const MachineConfig& config);

// Puts the program files and samples, stamped with the power-on time, on a
// writable drive C:. A read-only C: is left as it is; without the shell on
// it, that is an error saying so (std::runtime_error).
void PutProgramsOnDriveC(const MachineConfig& config, const ProgramRegistry& registry);

// The folder of drive C: in `config`, or empty.
std::filesystem::path DriveCFolder(const MachineConfig& config);

}  // namespace pc::console
