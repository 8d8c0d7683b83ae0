// Batch files: the substitution in a line, then batch files run on the
// whole PC with every statement, Ctrl-C's question, and AUTOEXEC.BAT.
#include "pc/programs/command/batch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/prompt_test.h"
#include "test_programs.h"

namespace pc {
namespace {

using programs::command::ExpandBatchLine;

// --- Substitution ---

struct ExpandCase {
  const char* name;
  const char* line;
  const char* expanded;
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, ReplacesParametersAndVariables) {
  std::vector<std::string> params = {"GO", "one", "two"};
  auto variable = [](std::string_view name) {
    return name == "WHO" ? std::string("world") : std::string();
  };
  EXPECT_EQ(ExpandBatchLine(GetParam().line, params, variable), GetParam().expanded);
}

const ExpandCase kExpandCases[] = {
    {"Parameters", "%0 %1 %2", "GO one two"},
    {"MissingParameterIsEmpty", "[%9]", "[]"},
    {"Variable", "hello %WHO%!", "hello world!"},
    {"UnsetVariableIsEmpty", "[%NOBODY%]", "[]"},
    {"DoublePercent", "100%%", "100%"},
    {"ForVariable", "FOR %%F IN (*.TXT) DO TYPE %%F", "FOR %F IN (*.TXT) DO TYPE %F"},
    {"LonePercentGoes", "50% off", "50 off"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ExpandTest, ::testing::ValuesIn(kExpandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- On the PC ---

class BatchTest : public test::PromptTest {
 public:
  void AddPrograms(ProgramRegistry& registry) override {
    registry.Add(test::ExitWithSpec());
    PutFile("EXIT3.EXE", MakeProgramFile(test::ExitWithSpec()));
  }
};

constexpr const char* kEveryStatement =
    "@ECHO OFF\r\n"
    "REM every statement\r\n"
    "ECHO start %0 %1 %2\r\n"
    "SET WHO=world\r\n"
    "ECHO hello %WHO% 100%%\r\n"
    "ECHO.\r\n"
    "IF EXIST IN.TXT ECHO in exists\r\n"
    "IF NOT EXIST NOSUCH.TXT ECHO nosuch missing\r\n"
    "IF \"%1\"==\"one\" ECHO first is one\r\n"
    "IF NOT %2==two ECHO wrong: not two\r\n"
    "EXIT3 4\r\n"
    "IF ERRORLEVEL 4 ECHO level 4\r\n"
    "IF ERRORLEVEL 5 ECHO wrong: level 5\r\n"
    "FOR %%F IN (A.DAT,B.DAT) DO ECHO item %%F\r\n"
    "FOR %%F IN (*.LST) DO ECHO found %%F\r\n"
    "SHIFT\r\n"
    "ECHO shifted %0 %1\r\n"
    "SET PATH=C:\\UTIL\r\n"
    "CALL SUB called\r\n"
    "ECHO back from call\r\n"
    "GOTO end\r\n"
    "ECHO wrong: skipped\r\n"
    ":END\r\n"
    "ECHO ON\r\n"
    "ECHO visible\r\n";

TEST_F(BatchTest, RunsEveryStatement) {
  Build();
  PutText("ALL.BAT", kEveryStatement);
  PutText("UTIL/SUB.BAT", "ECHO in sub %1\r\nEXIT3 2\r\n");
  PutText("IN.TXT", "x\r\n");
  PutText("X.LST", "x\r\n");
  PutText("EXIT3.BAT", "ECHO wrong: the program comes first\r\n");  // .EXE before .BAT
  Until("C:\\>");
  Command("ALL one two");
  Until("visible");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  for (const char* row :
       {"start ALL one two", "hello world 100%", "in exists", "nosuch missing", "first is one",
        "level 4", "item A.DAT", "item B.DAT", "found X.LST", "shifted one two", "in sub called",
        "back from call", "C:\\>ECHO visible", "visible"}) {
    EXPECT_TRUE(ShowsRow(row)) << row << "\n" << ScreenDump();
  }
  EXPECT_FALSE(Shows("wrong")) << ScreenDump();
  EXPECT_FALSE(Shows("C:\\>ECHO start")) << ScreenDump();  // ECHO OFF hid the lines
  EXPECT_FALSE(Shows("@ECHO OFF")) << ScreenDump();
  EXPECT_TRUE(ShowsRow("")) << ScreenDump();  // ECHO.
}

// A batch file goes on where it was after each program it runs, and CALL
// comes back into the caller's loop.
TEST_F(BatchTest, GoesOnAfterEachProgramAndLoops) {
  Build();
  PutText("LOOP.BAT",
          "@ECHO OFF\r\n"
          ":AGAIN\r\n"
          "IF \"%1\"==\"\" GOTO DONE\r\n"
          "EXIT3 %1\r\n"
          "IF ERRORLEVEL %1 ECHO ran %1\r\n"
          "SHIFT\r\n"
          "GOTO AGAIN\r\n"
          ":DONE\r\n"
          "ECHO loop over\r\n");
  Until("C:\\>");
  Command("LOOP 3 5 7");
  Until("loop over");

  ASSERT_TRUE(Run()) << failure;

  for (const char* row : {"ran 3", "ran 5", "ran 7"})
    EXPECT_TRUE(ShowsRow(row)) << row << "\n" << ScreenDump();
  EXPECT_TRUE(m->log().Contains("exit EXIT3 7"));
}

TEST_F(BatchTest, EchoShowsEachLineAtThePrompt) {
  Build();
  PutText("SHOW.BAT", "ECHO shown\r\n@ECHO hidden\r\n");
  Until("C:\\>");
  Command("SHOW");
  Until("hidden");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(ShowsRow("C:\\>ECHO shown")) << ScreenDump();
  EXPECT_FALSE(Shows("ECHO hidden")) << ScreenDump();
}

TEST_F(BatchTest, PauseWaitsAndCtrlCEndsTheBatchJob) {
  Build();
  PutText("WAIT.BAT",
          "@ECHO OFF\r\n"
          "PAUSE\r\n"
          "ECHO after the key\r\n"
          "PAUSE\r\n"
          "ECHO wrong: not ended\r\n");
  Until("C:\\>");
  Command("WAIT");
  Until("Press any key to continue . . .");
  Wait(kMicrosPerSecond);
  Do([this] { EXPECT_FALSE(Shows("after the key")) << ScreenDump(); });
  Type(" ");
  Until("after the key");
  Wait(kMicrosPerSecond);
  Key("c", kModCtrl);
  Until("Terminate batch job (Y/N)?");
  Type("y");
  Wait(kMicrosPerSecond);
  Command("ECHO prompt again");
  Until("prompt again");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_FALSE(Shows("wrong")) << ScreenDump();
  std::vector<std::string> rows = Screen();
  auto asked = std::find(rows.begin(), rows.end(), "Terminate batch job (Y/N)?Y");
  ASSERT_NE(asked, rows.end()) << ScreenDump();
  EXPECT_EQ(*(asked - 1), "Press any key to continue . . .^C");
}

TEST_F(BatchTest, MissingLabelEndsTheBatch) {
  Build();
  PutText("JUMP.BAT", "@GOTO NOWHERE\r\n@ECHO wrong: went on\r\n");
  Until("C:\\>");
  Command("JUMP");
  Until("Label not found");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_FALSE(Shows("wrong")) << ScreenDump();
}

// --- Boot ---

TEST_F(BatchTest, BootSaysWhereToStart) {
  Build();
  Until("C:\\>");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(ShowsRow("Type RINGPICK /AC404 to load the dialer, or TYPE README.TXT"))
      << ScreenDump();
}

TEST_F(BatchTest, AutoexecRunsAtBootInsteadOfTheHint) {
  Build();
  PutText("AUTOEXEC.BAT", "@ECHO OFF\r\nECHO from autoexec\r\nEXIT3 6\r\n");
  Until("from autoexec");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(m->log().Contains("exit EXIT3 6"));
  EXPECT_FALSE(Shows("Type RINGPICK")) << ScreenDump();
  EXPECT_TRUE(Shows("C:\\>")) << ScreenDump();
}

}  // namespace
}  // namespace pc
