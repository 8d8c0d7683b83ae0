#include "pc/board/wiring.h"

namespace pc {

std::unique_ptr<Machine> BuildStandardMachine(const MachineConfig& config,
                                              std::vector<ProgramSpec> programs) {
  auto m = std::make_unique<Machine>(config);
  WireDevices(*m);
  WireBios(*m);
  WireSerial(*m);
  WireMemoryManagers(*m);
  WireDos(*m);
  WirePrograms(*m, std::move(programs));
  return m;
}

}  // namespace pc
