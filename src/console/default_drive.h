// The default drive C:: the program files of the built-in programs and a few
// sample texts to try RingPick with.
#pragma once

#include <filesystem>

#include "pc/dos/program_registry.h"

namespace pc::console {

// Writes each registered program's file into `folder` when it is missing or
// holds an older build of the same program, and the sample texts when they
// are missing, each stamped `stamp`. A user's own file is never overwritten:
// a file of that name that is not a program file of that program, or any
// sample text once present, stays as it is. Only `folder` itself is made
// when missing, never the folders above it.
void FillDriveWithPrograms(const std::filesystem::path& folder, const ProgramRegistry& registry,
                           std::filesystem::file_time_type stamp);

}  // namespace pc::console
