#include "pc/board/machine.h"

#include "pc/machine/errors.h"

namespace pc {

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      code_(memory_),
      log_(scheduler_),
      cpu_(memory_, scheduler_, io_, code_, log_) {}

Machine::~Machine() {
  // Later components may refer to earlier ones.
  while (!components_.empty()) components_.pop_back();
}

void Machine::PowerOn() {
  log_.ClockRestarts();
  scheduler_.Reset();
  memory_.Clear();
  code_.Clear();
  cpu_.r = Regs{};
  for (auto& c : components_) c->PowerOn();
}

void Machine::RegisterProgramCode(FarPtr at, std::string name, ProgramCode code, uint16_t psp) {
  std::shared_ptr<void> keepAlive = keeper_ ? keeper_->KeepAliveFor(psp) : nullptr;
  code_.Register(
      at, std::move(name), [code = std::move(code)](Cpu& cpu) { code(cpu); }, psp,
      std::move(keepAlive));
}

void Machine::Log(std::string_view line) {
  log_.Log(line);
}

int Machine::Run() {
  while (true) {
    try {
      PowerOn();
      if (boot_) boot_(*this);
      return 0;
    } catch (const MachineReboot&) {
      log_.Log("reboot");
    } catch (const MachineStop& stop) {
      return stop.ExitCode();
    }
  }
}

}  // namespace pc
