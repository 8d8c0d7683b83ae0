#include "pc/board/wiring.h"

#include "pc/dos/program_registry.h"

namespace pc {

ProgramRegistry& WirePrograms(Machine& m, std::vector<ProgramSpec> programs) {
  auto& registry = m.Add<ProgramRegistry>();
  for (ProgramSpec& programSpec : programs) registry.Add(std::move(programSpec));
  m.SetProgramKeeper(registry);
  return registry;
}

}  // namespace pc
