// Where drive C: lives when the command line names no folder for it.
#pragma once

#include <filesystem>
#include <string>

#include "console/options.h"
#include "pc/dos/program.h"

namespace pc::console {

// $XDG_DATA_HOME/ringpick-pc/C, or ~/.local/share/ringpick-pc/C; empty when
// neither variable gives an absolute folder.
std::filesystem::path DefaultDriveCFolder(const char* xdgDataHome, const char* home);

// Gives the machine a drive C: (the default folder unless one was named) and
// creates its folder when missing; every other drive's folder must exist.
// Returns an error text, empty on success.
std::string PrepareDriveC(FrontEndOptions& options, const char* xdgDataHome, const char* home);

// Puts the program files and samples on a writable drive C:. A read-only
// C: is left as it is; without the shell on it, that is an error saying so
// (std::runtime_error).
void PutProgramsOnDriveC(const MachineConfig& config, const ProgramRegistry& registry);

// The folder of drive C: in `config`, or empty.
std::filesystem::path DriveCFolder(const MachineConfig& config);

}  // namespace pc::console
