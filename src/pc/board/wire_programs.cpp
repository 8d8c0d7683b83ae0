#include "pc/board/wiring.h"
#include "pc/dos/program.h"
#include "pc/programs/programs.h"
#include "startup/ringpick_program.h"

namespace pc {

void WirePrograms(Machine& m) {
  auto& registry = m.Add<ProgramRegistry>();
  registry.Add(programs::CommandProgramSpec());
  registry.Add(ringpick::RingPickProgramSpec());
  registry.Add(programs::ViewProgramSpec());
  registry.Add(programs::GraphProgramSpec());
  registry.Add(programs::HookTsrProgramSpec());
  registry.Add(programs::MoreProgramSpec());
  registry.Add(programs::ClicksProgramSpec());
}

}  // namespace pc
