#include "console/headless.h"

#include "console/drive_c.h"
#include "console/pc_host.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "pc/dos/program.h"
#include "pc/machine/errors.h"
#include "pc/programs/default_drive.h"

namespace pc::console {

void FillDriveC(Machine& machine) {
  PutProgramsOnDriveC(machine.config(), machine.Get<ProgramRegistry>());
}

int RunHeadless(Machine& machine, std::string_view text, std::ostream& out) {
  ParsedScript script = ParseScript(text);
  if (script.ok()) ResolveKeys(script, PcKeyResolver{});
  if (!script.ok()) {
    out << "script line " << script.errorLine << ": " << script.error << "\n";
    return ScriptRunner::kBadScript;
  }
  MachineHost host(machine);
  auto& runner = machine.Add<ScriptRunner>(host, std::move(script.steps), out);
  try {
    machine.Run();
  } catch (const MachineFault& fault) {
    runner.ReportFault(fault.what());
  }
  if (!runner.Finished()) runner.ReportStoppedEarly();
  out.flush();
  return runner.ExitCode();
}

}  // namespace pc::console
