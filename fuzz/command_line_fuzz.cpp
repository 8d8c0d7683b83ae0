// The RINGPICK command line on the whole PC: any options typed at the DOS
// prompt install the program or refuse with a message, and the pop-up and
// the removal that follow run without a machine fault.
#include "support/fuzz_input.h"
#include "support/machine_keys.h"
#include "support/machine_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  // DOS takes 126 characters of a command line; the prompt takes the rest.
  const std::string_view options = in.Until('\n').substr(0, 118);
  ringpick::fuzz::MachineRun& run = ringpick::fuzz::SharedMachineRun();
  run.ResetDrive();
  std::string script = "until \"C:\\\\>\" 20000\n";
  script += ringpick::fuzz::TypeLine(std::string("RINGPICK ") + std::string(options), true);
  script += "wait 1500\nkey ctrl+alt+d\nwait 500\n";
  script += ringpick::fuzz::KeyLines(in.Rest(), 16);
  script += "key esc esc\nwait 300\n";
  script += ringpick::fuzz::TypeLine("RINGPICK /U", true);
  script += "wait 1000\n";
  run.Run(script);
  return 0;
}
