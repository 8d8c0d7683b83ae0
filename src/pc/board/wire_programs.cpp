#include "pc/board/wiring.h"

#include "pc/dos/program_registry.h"

namespace pc {

void WirePrograms(Machine& m, std::vector<ProgramSpec> programs) {
  auto& registry = m.Add<ProgramRegistry>();
  for (ProgramSpec& programSpec : programs) registry.Add(std::move(programSpec));
}

}  // namespace pc
