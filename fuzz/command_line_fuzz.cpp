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
  run.Run(ringpick::fuzz::SessionScript(
      {.options = options, .hotkey = "ctrl+alt+d", .keys = in.Rest()}));
  return 0;
}
