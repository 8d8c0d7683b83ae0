#include "console/ringpick_pc.h"

#include "pc/board/wiring.h"
#include "pc/programs/programs.h"
#include "startup/ringpick_program.h"

namespace pc::console {

std::vector<ProgramSpec> CarriedPrograms() {
  return {programs::CommandProgramSpec(), ringpick::RingPickProgramSpec(),
          programs::ViewProgramSpec(),    programs::GraphProgramSpec(),
          programs::HookTsrProgramSpec(), programs::MoreProgramSpec(),
          programs::ClicksProgramSpec()};
}

std::unique_ptr<Machine> BuildRingPickPc(const MachineConfig& config) {
  return BuildStandardMachine(config, CarriedPrograms());
}

}  // namespace pc::console
