#include "pc/board/wiring.h"

namespace pc {

void WirePrograms(Machine& m, std::vector<ProgramSpec> programs) {
  auto& registry = m.Add<ProgramRegistry>();
  for (ProgramSpec& spec : programs) registry.Add(std::move(spec));
}

}  // namespace pc
