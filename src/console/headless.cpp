#include "console/headless.h"

#include "console/default_drive.h"
#include "console/drive_c.h"
#include "console/pc_host.h"
#include "console/real_time_pacer.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "console/stop_request.h"
#include "pc/dos/program_registry.h"
#include "pc/lines/serial_ports.h"
#include "pc/machine/errors.h"

namespace pc::console {

void FillDriveC(Machine& machine) {
  PutProgramsOnDriveC(machine.config(), machine.Get<ProgramRegistry>());
}

Pacing DefaultPacing(const MachineConfig& config) {
  for (const std::string& line : config.com) {
    if (line.starts_with("/") || line == "pty" || line.starts_with("pty,"))
      return Pacing::WallClock;
  }
  return Pacing::Off;
}

namespace {

// Stops the machine once a stop was asked for; paces it too when asked.
class StopCheck : public TimePacer {
 public:
  explicit StopCheck(TimePacer* pacer) : pacer_(pacer) {}
  void BeforeAdvance(Micros now, Micros target) override {
    if (int signal = StopRequested()) throw MachineStop(128 + signal);
    if (pacer_) pacer_->BeforeAdvance(now, target);
  }

 private:
  TimePacer* pacer_;
};

}  // namespace

int RunHeadless(Machine& machine, std::string_view text, std::ostream& out, Pacing pacing) {
  ParsedScript script = ParseScript(text);
  if (script.ok()) ResolveKeys(script, PcKeyResolver{});
  if (!script.ok()) {
    out << "script line " << script.errorLine << ": " << script.error << "\n";
    return ScriptRunner::kBadScript;
  }
  MachineHost host(machine);
  auto& runner = machine.Add<ScriptRunner>(host, std::move(script.steps), out);
  RealTimePacer pacer;
  StopCheck stopCheck(pacing == Pacing::WallClock ? &pacer : nullptr);
  machine.scheduler().SetPacer(&stopCheck);
  try {
    machine.Run();
  } catch (const MachineFault& fault) {
    runner.ReportFault(fault.what());
  }
  machine.scheduler().SetPacer(nullptr);
  // A script that ends, or is stopped, leaves the far modem on-hook.
  if (auto* ports = machine.Find<SerialPorts>()) ports->FinishLines();
  if (!runner.Finished()) runner.ReportStoppedEarly();
  out.flush();
  return runner.ExitCode();
}

}  // namespace pc::console
