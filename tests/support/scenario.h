// Scenario tests: boot the whole standard PC on a fresh drive C: and run a
// script through the headless runner, as `ringpick-pc --script` would.
//
//   pc::test::Scenario s;
//   auto r = s.Run("until \"C:\\\\>\"\ntype dir\\r\nuntil \"bytes free\"\n");
//   EXPECT_EQ(r.exitCode, 0) << r.output;
//
// The script language is the one of src/console/script.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless.h"
#include "pc/board/machine_config.h"
#include "pc/dos/program_registry.h"

namespace pc::test {

struct ScenarioResult {
  int exitCode;
  std::string output;               // screens, attr lines, failure reports
  std::vector<std::string> events;  // the event log without time stamps
  std::vector<std::string> lines;   // the event log, virtual milliseconds first
};

class Scenario {
 public:
  Scenario();   // a fresh temporary folder as drive C:, filled with programs
  ~Scenario();  // removes the folder
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  MachineConfig& config() { return config_; }  // adjust before Run
  // Runs keep to the wall clock (for a host line's real peer).
  void SetPacing(console::Pacing pacing) { pacing_ = pacing; }
  std::filesystem::path DriveC() const { return driveC_; }
  // Boots a new machine from config() and runs the script headless. Each Run
  // boots afresh; files written to the drives stay between runs.
  ScenarioResult Run(std::string_view script);

  // A test's own program: its file goes on drive C: (as NAME.EXE) and every
  // later Run's machine knows it.
  void AddProgram(ProgramSpec programSpec);

 private:
  std::vector<ProgramSpec> extraPrograms_;
  std::filesystem::path root_;
  std::filesystem::path driveC_;
  MachineConfig config_;
  console::Pacing pacing_ = console::Pacing::Off;
};

}  // namespace pc::test
