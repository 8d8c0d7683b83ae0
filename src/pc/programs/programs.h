// The built-in programs of the simulated PC: the command prompt and the
// small demo programs that the default drive carries.
#pragma once

#include <string>

#include "pc/runtime/program.h"

namespace pc::programs {

ProgramSpec CommandProgramSpec();  // COMMAND.COM, the prompt
ProgramSpec ViewProgramSpec();     // VIEW.EXE, a full-screen text viewer
ProgramSpec GraphProgramSpec();    // GRAPH.EXE, a graphics screen until a key
ProgramSpec HookTsrProgramSpec();  // HOOKTSR.EXE, stays resident hooking interrupts
ProgramSpec MoreProgramSpec();     // MORE.EXE, its input a screen at a time
ProgramSpec ClicksProgramSpec();   // CLICKS.EXE, reports mouse button presses

// The file a program is kept in on a drive: COMMAND.COM, otherwise NAME.EXE.
std::string ProgramFileName(const ProgramSpec& programSpec);

}  // namespace pc::programs
