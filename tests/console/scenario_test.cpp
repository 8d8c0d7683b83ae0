// The whole PC through the script runner, as a user at the prompt sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "pc/programs/program_kit.h"
#include "support/scenario.h"

namespace pc {
namespace {

constexpr std::string_view kBoot = "until \"C:\\\\>\"\n";

bool HasEvent(const test::ScenarioResult& r, std::string_view prefix) {
  return std::any_of(r.events.begin(), r.events.end(),
                     [&](const std::string& e) { return e.starts_with(prefix); });
}

class ScenarioTest : public ::testing::Test {
 protected:
  test::ScenarioResult Run(std::string_view script) {
    return scenario.Run(std::string(kBoot) + std::string(script));
  }
  test::Scenario scenario;
};

TEST_F(ScenarioTest, BootsToThePrompt) {
  // The first row says where to start; the prompt comes after a blank row.
  auto r = Run("expect-row 3 \"C:\\\\>\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exec C:\\COMMAND.COM")) << ::testing::PrintToString(r.events);
}

TEST_F(ScenarioTest, ShiftedKeysAreReleasedAfterEachStroke) {
  // A Shift held past its key would turn the following letters into capitals.
  auto r =
      Run("type Ab!c\n"
          "key shift+x y rshift+z alt+1 q\n"
          "expect \"C:\\\\>Ab!cXyZq\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, DirListsTheProgramFilesAndSampleTexts) {
  auto r =
      Run("type dir\\r\n"
          "until \"bytes free\"\n"
          "expect \"Volume in drive C\"\n"
          "expect \"COMMAND  COM\"\n"
          "expect \"CONTACTS TXT\"\n"
          "expect \"RINGPICK EXE\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A script's clock is fixed, and so are the files on its fresh drive: DIR
// shows the same listing every run, not the host's time of filling it.
TEST_F(ScenarioTest, DirShowsTheFilesAtThePowerOnTime) {
  auto r =
      Run("type dir ringpick.exe\\r\n"
          "until \"bytes free\"\n"
          "expect \"06-01-94   9:00a\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, TypeShowsTheSampleContacts) {
  auto r =
      Run("type type contacts.txt\\r\n"
          "until \"London office\"\n"
          "expect \"404-555-1234\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, CopyAndAttribMakeAReadOnlyCopy) {
  auto r =
      Run("type copy contacts.txt phones.txt\\r\n"
          "until \"1 file(s) copied\"\n"
          "type attrib +r phones.txt\\r\n"
          "wait 200\n"
          "type del phones.txt\\r\n"
          "until \"Access denied\"\n"
          "type attrib phones.txt\\r\n"
          "until \"R     C:\\\\PHONES.TXT\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::ifstream original(scenario.DriveC() / "CONTACTS.TXT", std::ios::binary);
  std::ifstream copy(scenario.DriveC() / "PHONES.TXT", std::ios::binary);
  ASSERT_TRUE(copy) << "the copy is not in the drive's folder";
  std::string a((std::istreambuf_iterator<char>(original)), {});
  std::string b((std::istreambuf_iterator<char>(copy)), {});
  EXPECT_EQ(a, b);
}

TEST_F(ScenarioTest, AMissingCommandSaysSo) {
  auto r =
      Run("type frobnicate\\r\n"
          "until \"Bad command or file name\"\n"
          "until \"C:\\\\>\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ScenarioTest, ViewScrollsAndGivesTheScreenBack) {
  {
    std::ofstream text(scenario.DriveC() / "LINES.TXT", std::ios::binary);
    for (int i = 1; i <= 120; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "Line %03d of the text\r\n", i);
      text << line;
    }
  }
  auto r =
      Run("type view lines.txt\\r\n"
          "until \"Line 001 of\"\n"
          "absent \"Line 040 of\"\n"
          "key pgdn\n"
          "until \"Line 040 of\" 2000\n"
          "absent \"Line 001 of\"\n"
          "key end\n"
          "until \"Line 120 of\" 2000\n"
          "key esc\n"
          "until \"C:\\\\>view lines.txt\"\n"
          "absent \"Line 120 of\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exit VIEW 0")) << ::testing::PrintToString(r.events);
}

TEST_F(ScenarioTest, GraphSwitchesToMode13hAndBack) {
  auto r =
      Run("type graph\\r\n"
          "wait 500\n"
          "screen\n"
          "key space\n"
          "until \"C:\\\\>\"\n"
          "screen\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // A graphics screen has no text rows to print.
  const auto graphics = r.output.find("screen 40x25 cursor 1,1 mode 13h\nend\n");
  ASSERT_NE(graphics, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("mode 03h", graphics), std::string::npos) << r.output;
}

TEST_F(ScenarioTest, MemListsTheBlocksAndTheLargestFreeOne) {
  auto r =
      Run("type mem\\r\n"
          "until \"Largest free block\"\n"
          "expect \"Segment      Bytes  Owner\"\n"
          "expect \"COMMAND\"\n"
          "expect \"(free)\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A program that does nothing but end with exit code 3.
ProgramSpec ExitThreeSpec() {
  constexpr uint16_t kDataBytes = programs::DataBytesFor(0);
  ProgramSpec programSpec = programs::MakeSpec("EXITTHRE", kDataBytes, "ends with exit code 3");
  struct ExitThree : Program {
    explicit ExitThree(const ProgramRun& run) : rt(programs::MakeRuntime(run, kDataBytes)) {}
    void Main() override {
      rt.Start();
      rt.Halt(3);
    }
    Runtime rt;
  };
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<ExitThree>(run); };
  return programSpec;
}

TEST_F(ScenarioTest, AProgramsExitCodeReachesTheEventLog) {
  scenario.AddProgram(ExitThreeSpec());
  auto r =
      Run("type exitthre now\\r\n"
          "wait 500\n"
          "until \"C:\\\\>\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exec C:\\EXITTHRE.EXE")) << ::testing::PrintToString(r.events);
  EXPECT_TRUE(HasEvent(r, "exit EXITTHRE 3")) << ::testing::PrintToString(r.events);
}

TEST_F(ScenarioTest, AResidentProgramStaysAndShowsInMem) {
  auto r =
      Run("type hooktsr 16\\r\n"
          "wait 500\n"
          "type cls\\r\n"
          "type mem\\r\n"
          "until \"Largest free block\"\n"
          "expect \"HOOKTSR\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "tsr HOOKTSR 0 ")) << ::testing::PrintToString(r.events);
}

// A program that far-calls machine code which returns with its stack moved.
ProgramSpec WildCallSpec() {
  constexpr uint16_t kDataBytes = programs::DataBytesFor(0);
  ProgramSpec programSpec =
      programs::MakeSpec("WILDCALL", kDataBytes, "calls code that breaks its stack");
  struct WildCall : Program {
    explicit WildCall(const ProgramRun& run) : rt(programs::MakeRuntime(run, kDataBytes)) {}
    void Main() override {
      rt.Start();
      // PUSH AX, then JMP FAR to the return address the call pushed.
      FarPtr at{0x0000, 0x9000};
      const std::vector<uint8_t> code = {0x50, 0xEA, 0xE0, 0xFF, 0x00, 0xF0};
      rt.memory().CopyIn(at.ToLinear(), code);
      rt.cpu().CallFar(at);
      rt.Halt(0);
    }
    Runtime rt;
  };
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<WildCall>(run); };
  return programSpec;
}

TEST_F(ScenarioTest, AMachineFaultEndsTheRunWithExitCodeThree) {
  scenario.AddProgram(WildCallSpec());
  auto r =
      Run("type wildcall\\r\n"
          "wait 1000\n"
          "expect \"never reached\"\n");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(r.output.starts_with("machine fault: ")) << r.output;
  EXPECT_TRUE(HasEvent(r, "fault ")) << ::testing::PrintToString(r.events);
}

TEST_F(ScenarioTest, ABadScriptIsExitCodeTwoBeforeAnythingRuns) {
  auto r = scenario.Run("wait 10\nkey ctrl+nokey\n");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output.substr(0, r.output.find(':')), "script line 2");
  EXPECT_TRUE(r.events.empty()) << ::testing::PrintToString(r.events);
}

TEST_F(ScenarioTest, AFailedCheckReportsItsLineAndTheScreen) {
  auto r = Run("absent \"C:\\\\>\"\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "line 2: absent \"C:\\\\>\": on the screen");
  EXPECT_NE(r.output.find("screen 80x25 cursor 3,5 mode 03h\nType RINGPICK /AC404 to load the "
                          "dialer, or TYPE README.TXT\n\nC:\\>\n"),
            std::string::npos)
      << r.output;
}

TEST_F(ScenarioTest, CtrlAltDelBootsAgainAndTheScriptGoesOn) {
  auto r =
      Run("type dir\\r\n"
          "until \"bytes free\"\n"
          "key ctrl+alt+del\n"
          "wait 100\n"
          "until \"C:\\\\>\"\n"
          "absent \"bytes free\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The key stroke that rebooted is not typed a second time after the boot.
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "reboot"), 1)
      << ::testing::PrintToString(r.events);
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "exec C:\\COMMAND.COM"), 2);
}

struct ExitCase {
  const char* name;
  const char* after;  // the script's steps after EXIT at the first prompt
  int exitCode;
  const char* report;  // the output's first line
};

class ExitAtThePromptTest : public ScenarioTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitAtThePromptTest, EndsTheScriptUnlessAStepIsLeft) {
  auto r = Run(std::string("type exit\\r\n") + GetParam().after);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), GetParam().report);
  EXPECT_TRUE(HasEvent(r, "exit COMMAND 0")) << ::testing::PrintToString(r.events);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitAtThePromptTest,
    ::testing::Values(ExitCase{"AsTheLastStep", "", 0, ""}, ExitCase{"BeforeQuit", "quit\n", 0, ""},
                      ExitCase{"BeforeAnotherStep", "wait 100\nexpect x\n", 1,
                               "line 3: wait 100: the machine stopped before this step"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScenarioTest, FortyThreeRowsFromTheConfig) {
  scenario.config().rows = 43;
  auto r = Run("screen\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("screen 80x43 "), std::string::npos) << r.output;
}

}  // namespace
}  // namespace pc
