// The PC that ringpick-pc runs: the standard machine, carrying the built-in
// programs and RingPick. Which programs the PC carries is the front end's
// choice; the platform knows no application.
#pragma once

#include <memory>
#include <vector>

#include "pc/board/machine.h"
#include "pc/runtime/program.h"

namespace pc::console {

// COMMAND, RINGPICK, VIEW, GRAPH, HOOKTSR, MORE and CLICKS.
std::vector<ProgramSpec> CarriedPrograms();

std::unique_ptr<Machine> BuildRingPickPc(const MachineConfig& config);

}  // namespace pc::console
