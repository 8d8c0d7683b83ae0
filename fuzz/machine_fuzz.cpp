// A whole run on the standard PC: a few files of any content on drive C:
// (the phone directory, the configuration, texts to scan), RINGPICK
// installed, then fuzzed keys at the prompt and in the pop-up, for a bounded
// stretch of virtual time. No machine fault, no sanitizer report, no hang.
#include <string>

#include "support/fuzz_input.h"
#include "support/machine_keys.h"
#include "support/machine_run.h"

namespace {

// Where the files go: the names RingPick and its users read, and one name
// the input chooses.
constexpr std::string_view kNames[] = {"RPICK.DIR", "RINGPICK.CFG", "CONTACTS.TXT", "NOTES.TXT"};

std::string FileName(ringpick::fuzz::FuzzInput& in) {
  const uint8_t pick = in.Byte();
  if (pick < 0xF0) return std::string(kNames[pick % std::size(kNames)]);
  std::string name;
  for (char c : in.Until('\n').substr(0, 12)) {
    if (c != '/' && c != '\0') name += c;
  }
  return name.empty() || name == "." || name == ".." ? "X" : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  ringpick::fuzz::MachineRun& run = ringpick::fuzz::SharedMachineRun();
  run.ResetDrive();
  const int files = in.Byte() % 4;
  for (int i = 0; i < files; ++i) {
    const std::string name = FileName(in);
    const size_t bytes = in.Byte() | static_cast<size_t>(in.Byte() & 0x0F) << 8;
    run.PutFile(name, in.Take(bytes));
  }
  const std::string_view prompt = in.Until('\n').substr(0, 60);

  run.Run(ringpick::fuzz::SessionScript({.promptLine = prompt, .keys = in.Rest(), .maxKeys = 48}));
  return 0;
}
