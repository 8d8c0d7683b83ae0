// Program files of any content through EXEC from the prompt: a .COM image
// or an executable that starts "MZ" (the input decides which), run for a
// bounded stretch of virtual time, then Ctrl+Alt+Del. Whatever the bytes do
// as machine code, no machine fault, no sanitizer report, no hang, and the
// drive is still only its host folder.
#include <string>

#include "support/fuzz_input.h"
#include "support/machine_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  ringpick::fuzz::MachineRun& run = ringpick::fuzz::SharedMachineRun();
  run.ResetDrive();
  const uint8_t kind = in.Byte();
  std::string file;
  // Most inputs that ask for an executable get the signature, so the header
  // parser sees them; the rest reach the .COM loader as they are.
  const bool exe = kind & 1;
  if (exe && (kind & 2)) file = "MZ";
  file += std::string(in.Rest().substr(0, 8192));
  run.PutFile(exe ? "PROG.EXE" : "PROG.COM", file);
  run.Run(
      "until \"C:\\\\>\"\n"
      "type prog\\r\n"
      "wait 400\n"
      "key ctrl+alt+del\n"
      "wait 1500\n");
  return 0;
}
