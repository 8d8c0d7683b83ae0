#include "support/machine_run.h"

#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "console/headless.h"
#include "console/script_runner.h"
#include "pc/board/wiring.h"
#include "pc/dos/dos.h"
#include "pc/dos/long_name_aliases.h"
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

// Code a vector may lead to: a registered entry whose tag is in memory, or
// a bare IRET.
bool LeadsToCode(pc::Machine& machine, pc::FarPtr target) {
  return !target.IsNull() && (machine.code().Resolve(target.ToLinear()) != nullptr ||
                              machine.memory().Read8(target) == 0xCF);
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
  machine->PowerOn();
  for (int v = 0; v < 256; ++v) {
    if (LeadsToCode(*machine, machine->memory().Vector(static_cast<uint8_t>(v)))) {
      codeVectors_.push_back(static_cast<uint8_t>(v));
    }
  }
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
      putFiles_.clear();
      return;
    } catch (const fs::filesystem_error& e) {
      if (e.code() == std::errc::interrupted && attempt < 10) continue;
      std::cerr << "drive C: cannot be put back: " << e.what() << "\n";
      Check(false);
    }
  }
}

void MachineRun::PutFile(std::string_view name, std::string_view bytes) {
  putFiles_.insert(std::string(name));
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
  CheckMemory(*machine);
  // A file still open goes with the machine (a replacement is dropped).
  machine.reset();
  CheckDrive();
  return code;
}

void MachineRun::CheckMemory(pc::Machine& machine) const {
  auto* dos = machine.Find<pc::Dos>();
  Check(dos && dos->Arena().Walk([](uint16_t, pc::Mcb&) {}));
  for (uint8_t v : codeVectors_) Check(LeadsToCode(machine, machine.memory().Vector(v)));
}

void MachineRun::CheckDrive() const {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(driveC_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path relative = fs::relative(it->path(), driveC_);
    const std::string name = it->path().filename();
    if (putFiles_.count(relative) || name == pc::HostFolderDrive::kAttributeFile ||
        name == pc::LongNameAliases::kAliasFile) {
      continue;
    }
    const auto type = it->symlink_status(ec).type();
    Check(!ec && (type == fs::file_type::regular || type == fs::file_type::directory));
    Check(pc::DosNameOfHostName(name).has_value());
  }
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
