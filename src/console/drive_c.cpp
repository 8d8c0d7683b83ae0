#include "console/drive_c.h"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "console/default_drive.h"
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::console {

std::filesystem::path DefaultDriveCFolder(const char* xdgDataHome, const char* home) {
  std::filesystem::path base;
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute()) {
    base = xdgDataHome;
  } else if (home && *home && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return base / "ringpick-pc" / "C";
}

namespace {

const DriveConfig* DriveCOf(const MachineConfig& config) {
  for (const auto& d : config.drives) {
    if (d.letter == 'C') return &d;
  }
  return nullptr;
}

}  // namespace

std::filesystem::path DriveCFolder(const MachineConfig& config) {
  const DriveConfig* c = DriveCOf(config);
  return c ? c->folder : std::filesystem::path();
}

std::filesystem::file_time_type PowerOnTime(const MachineConfig& config) {
  // DOS reads a host file's time as a civil time with no zone, so the
  // clock's reading is put in as it is.
  using namespace std::chrono;
  const sys_days date{year{config.year} / month{config.month} / config.day};
  return file_clock::from_sys(date + seconds{config.clockStartSeconds});
}

void PutProgramsOnDriveC(const MachineConfig& config, const ProgramRegistry& registry) {
  const DriveConfig* c = DriveCOf(config);
  if (!c) return;
  if (!c->writeProtected) {
    FillDriveWithPrograms(c->folder, registry, PowerOnTime(config));
    return;
  }
  // A read-only drive is never written; it must already hold the shell.
  std::string shell = config.shell;
  if (shell.rfind("C:\\", 0) != 0 && shell.rfind("c:\\", 0) != 0) return;
  std::string name = shell.substr(3);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(c->folder, ec)) {
    if (programs::ToUpper(entry.path().filename().string()) == programs::ToUpper(name) &&
        entry.is_regular_file(ec)) {
      return;
    }
  }
  throw std::runtime_error("drive C: " + c->folder.string() + " is read-only and has no " +
                           programs::ToUpper(name) +
                           ", so the PC cannot boot from it; start once without ,ro to put "
                           "the program files there");
}

std::filesystem::path TemporaryFolderBase(const char* tmpdir) {
  // An empty TMPDIR is as none, as POSIX tools take it.
  return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

TemporaryFolder::TemporaryFolder(const char* tmpdir) {
  const std::filesystem::path base = TemporaryFolderBase(tmpdir);
  std::string pattern = (base / "ringpick-pc-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot make a temporary folder for drive C: in " + base.string() +
                             " (" + std::generic_category().message(errno) + ")");
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string PrepareDriveC(FrontEndOptions& options, const char* xdgDataHome, const char* home,
                          std::optional<TemporaryFolder>& scratch) {
  const bool folderNamed = options.driveCGiven;
  if (!options.driveCGiven) {
    std::filesystem::path folder;
    if (options.scriptPath) {
      try {
        folder = scratch.emplace(std::getenv("TMPDIR")).path();
      } catch (const std::runtime_error& e) {
        return e.what();
      }
    } else {
      folder = DefaultDriveCFolder(xdgDataHome, home);
      if (folder.empty()) return "no home folder for drive C: (set HOME or use --drive C=DIR)";
    }
    DriveConfig drive;
    drive.letter = 'C';
    drive.folder = folder;
    options.config.drives.insert(options.config.drives.begin(), drive);
    options.driveCGiven = true;
  }
  const auto folder = DriveCFolder(options.config);
  std::error_code ec;
  // A read-only drive's folder is used as it is, never made. A named one is
  // made only as its last folder: a mistyped path must not grow a tree.
  if (!DriveCOf(options.config)->writeProtected && !std::filesystem::exists(folder, ec)) {
    const auto parent = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
    if (folderNamed && !parent.empty() && !std::filesystem::is_directory(parent, ec)) {
      return "cannot use " + folder.string() + " as drive C: (" + parent.string() +
             " does not exist; only the drive's own folder is made)";
    }
    if (folderNamed) {
      std::filesystem::create_directory(folder, ec);
    } else {
      std::filesystem::create_directories(folder, ec);
    }
  }
  if (ec || !std::filesystem::is_directory(folder)) {
    return "cannot use " + folder.string() + " as drive C: (" +
           (ec                                ? ec.message()
            : std::filesystem::exists(folder) ? std::string("not a folder")
                                              : std::string("does not exist")) +
           ")";
  }
  // The other drives are the user's own folders: a typing error should not
  // quietly give an empty drive.
  for (const auto& d : options.config.drives) {
    if (d.letter == 'C' || std::filesystem::is_directory(d.folder, ec)) continue;
    return std::string("drive ") + d.letter + ": " + d.folder.string() +
           (std::filesystem::exists(d.folder, ec) ? " is not a folder" : " does not exist");
  }
  return {};
}

}  // namespace pc::console
