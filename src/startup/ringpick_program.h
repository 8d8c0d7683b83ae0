// RINGPICK.EXE as a built-in program: its image sizes and the factory that
// makes a new run of it.
#pragma once

#include "pc/runtime/program.h"

namespace ringpick {

pc::ProgramSpec RingPickProgramSpec();

}  // namespace ringpick
