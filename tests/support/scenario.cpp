#include "support/scenario.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/headless.h"
#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"

namespace pc::test {

Scenario::Scenario() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ringpick-scenario-XXXXXX");
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  root_ = pattern;
  driveC_ = root_ / "C";
  std::filesystem::create_directory(driveC_);
  DriveConfig c;
  c.letter = 'C';
  c.folder = driveC_;
  config_.drives.push_back(c);
  auto machine = pc::console::BuildRingPickPc(config_);
  console::FillDriveC(*machine);
}

Scenario::~Scenario() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void Scenario::AddProgram(ProgramSpec programSpec) {
  const auto file = MakeProgramFile(programSpec);
  std::ofstream out(driveC_ / (programSpec.name + ".EXE"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) throw std::runtime_error("cannot write " + programSpec.name + ".EXE");
  extraPrograms_.push_back(std::move(programSpec));
}

ScenarioResult Scenario::Run(std::string_view script) {
  auto machine = pc::console::BuildRingPickPc(config_);
  for (const auto& programSpec : extraPrograms_) machine->Get<ProgramRegistry>().Add(programSpec);
  std::ostringstream out;
  const int code = console::RunHeadless(*machine, script, out, pacing_);
  return ScenarioResult{code, out.str(), machine->log().Events(), machine->log().Lines()};
}

}  // namespace pc::test
