// RINGPICK.CFG: one 67-byte SettingsRecord, looked for beside the program's
// own file, read once at installation and never written; and the small
// file-name routines that find the program's own file.
#pragma once

#include <string_view>

#include "base/program_data.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/short_string.h"

namespace ringpick {

inline constexpr std::string_view kConfigFileName = "RINGPICK.CFG";
inline constexpr std::string_view kProgramFileName = "RINGPICK.EXE";
inline constexpr uint16_t kConfigRecordBytes = 67;

// At program start: SetDefaultSettings may run again.
void InitConfiguration(pc::Runtime& rt);

// Locates RINGPICK.CFG and reads its first record into the stored settings.
void LoadConfiguration(pc::Runtime& rt);
// The working values taken from the stored settings at installation.
void ApplyStoredSettings(pc::Runtime& rt);

// Looks for `name` itself, beside the program (DOS 3.0 and later), then
// along PATH. Found: `path` is where. Not found: `path` is `name`. An empty
// name gives false and leaves `path` alone.
bool FindFile(pc::Runtime& rt, std::string_view name, pc::String255& path);
// True for an ordinary file, read-only, hidden and system ones included.
bool FileExists(pc::Runtime& rt, std::string_view path);
pc::String255 DirectoryOf(std::string_view path);
pc::String255 AddBackslash(std::string_view path);

}  // namespace ringpick
