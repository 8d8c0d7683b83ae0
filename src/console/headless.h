// Running the machine headless from a script.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "pc/board/machine.h"

namespace pc::console {

// Writes the program files and sample texts into drive C:'s folder where they
// are missing or older than this build; the user's own files stay.
void FillDriveC(Machine& machine);

// Boots the machine and runs `script` (see script.h) until it ends, quits or
// a check fails; screens, attr lines and failure reports go to `out`.
// Returns 0 when every check held, 1 when one failed, 2 for a bad script and
// 3 for a machine fault. The runner stays in the machine: one script a machine.
int RunHeadless(Machine& machine, std::string_view script, std::ostream& out);

}  // namespace pc::console
