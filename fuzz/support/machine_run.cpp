#include "support/machine_run.h"

#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "console/headless.h"
#include "console/script_runner.h"
#include "pc/board/wiring.h"
#include "support/fuzz_input.h"

namespace ringpick::fuzz {

namespace fs = std::filesystem;

namespace {

pc::MachineConfig ConfigFor(const fs::path& folder) {
  pc::MachineConfig config;
  pc::DriveConfig c;
  c.letter = 'C';
  c.folder = folder;
  config.drives.push_back(c);
  return config;
}

}  // namespace

MachineRun::MachineRun() {
  std::string pattern = (fs::temp_directory_path() / "ringpick-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  root_ = pattern;
  filled_ = root_ / "filled";
  driveC_ = root_ / "C";
  fs::create_directory(filled_);
  auto machine = pc::BuildStandardMachine(ConfigFor(filled_));
  pc::console::FillDriveC(*machine);
  ResetDrive();
}

MachineRun::~MachineRun() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void MachineRun::ResetDrive() {
  // libFuzzer's timer signal can interrupt a host call; that is no finding,
  // so an interrupted reset starts again. A drive that cannot be put back
  // otherwise is one: the guest left a host file it should never have made.
  for (int attempt = 1;; ++attempt) {
    try {
      fs::remove_all(driveC_);
      fs::copy(filled_, driveC_, fs::copy_options::recursive);
      return;
    } catch (const fs::filesystem_error& e) {
      if (e.code() == std::errc::interrupted && attempt < 10) continue;
      std::cerr << "drive C: cannot be put back: " << e.what() << "\n";
      Check(false);
    }
  }
}

void MachineRun::PutFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(driveC_ / std::string(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int MachineRun::Run(std::string_view script) {
  auto machine = pc::BuildStandardMachine(ConfigFor(driveC_));
  std::ostringstream out;
  // RINGPICK_FUZZ_SHOW=1 prints each run's script and last screen, to see
  // what an input did.
  const char* showVariable = getenv("RINGPICK_FUZZ_SHOW");
  const bool show = showVariable && *showVariable == '1';
  const int code =
      pc::console::RunHeadless(*machine, show ? std::string(script) + "screen\n" : script, out);
  if (show) std::cerr << script << "--- exit " << code << "\n" << out.str() << "\n";
  // A fault of the machine is a finding; so is a script the target got wrong.
  Check(code != pc::console::ScriptRunner::kMachineFault);
  Check(code != pc::console::ScriptRunner::kBadScript);
  return code;
}

MachineRun& SharedMachineRun() {
  static MachineRun run;
  return run;
}

std::string TypeLine(std::string_view text, bool enter) {
  std::string line = "type ";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    line += u >= 0x20 && u < 0x7F ? c : ' ';
    if (c == '\\') line += '\\';
  }
  if (enter) line += "\\r";
  return line + "\n";
}

}  // namespace ringpick::fuzz
