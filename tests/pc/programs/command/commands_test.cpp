// The prompt's commands on the whole PC: /? from the command table's help
// column, DATE and TIME against the PC's clock, TYPE of several files and
// DIR a screen at a time.
#include <cstdio>
#include <string>

#include "pc/programs/command/command_table.h"
#include "support/prompt_test.h"

namespace pc {
namespace {

using programs::command::CommandRow;
using programs::command::CommandTable;

class HelpTest : public test::PromptTest, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(HelpTest, AnswersSlashQuestionMarkWithItsHelpLine) {
  Build();
  Until("C:\\>");
  Command(std::string(GetParam().name) + " /?");
  Wait(kMicrosPerSecond);
  Command("ECHO still at the prompt");
  Until("still at the prompt");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(ShowsRow(GetParam().help)) << ScreenDump();
}

INSTANTIATE_TEST_SUITE_P(Table, HelpTest, ::testing::ValuesIn(CommandTable()),
                         [](const auto& info) { return std::string(info.param.name); });

class CommandsTest : public test::PromptTest {};

TEST_F(CommandsTest, DateSetFromItsParameterAndFromItsQuestion) {
  Build();
  Until("C:\\>");
  Command("DATE 12-25-99");
  Command("DATE");
  Until("Current date is Sat 12-25-1999");
  Until("Enter new date (mm-dd-yy):");
  Command("13-40-94");
  Until("Invalid date");
  Command("06-01-94");
  Wait(kMicrosPerSecond);
  Command("DATE");
  Until("Current date is Wed 06-01-1994");
  Command("");  // keeps it
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  // The question came again after the refusal.
  int asked = 0;
  for (const auto& row : Screen()) asked += row.starts_with("Enter new date (mm-dd-yy):");
  EXPECT_EQ(asked, 3) << ScreenDump();
}

TEST_F(CommandsTest, TimeSetFromItsQuestion) {
  Build();
  Until("C:\\>");
  Command("TIME");
  Until("Current time is ");
  Until("Enter new time:");
  Command("25:00");
  Until("Invalid time");
  Command("1:45:10p");
  Wait(kMicrosPerSecond);
  Command("TIME 7:05");
  Command("TIME");
  Until("Current time is  7:05:0");
  Command("");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  // 1:45:10p was taken: only 25:00 was refused.
  int refused = 0;
  for (const auto& row : Screen()) refused += row == "Invalid time";
  EXPECT_EQ(refused, 1) << ScreenDump();
}

TEST_F(CommandsTest, TypeOfSeveralFilesJoinsThemOnStandardOutput) {
  Build();
  PutText("A.TXT", "alpha\r\n");
  PutText("B.TXT", "beta\r\n");
  Until("C:\\>");
  Command("TYPE A.TXT NOSUCH.TXT B.TXT");
  Until("beta");
  Command("TYPE ?.TXT > AB.TXT");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  for (const char* row : {"A.TXT", "alpha", "File not found - NOSUCH.TXT", "B.TXT", "beta"})
    EXPECT_TRUE(ShowsRow(row)) << row << "\n" << ScreenDump();
  // The names go to standard error, the screen.
  EXPECT_EQ(ReadHost("AB.TXT"), "alpha\r\nbeta\r\n");
}

TEST_F(CommandsTest, DirSlashPStopsAtAFullScreen) {
  Build();
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.DAT", i);
    PutText(name, "x");
  }
  Until("C:\\>");
  Command("DIR *.DAT /P");
  Until("Press any key to continue . . .");
  Wait(kMicrosPerSecond);
  Do([this] { EXPECT_FALSE(Shows("file(s)")) << ScreenDump(); });
  Type(" ");
  Until("file(s)");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(ShowsRow("(continuing C:\\)")) << ScreenDump();
  EXPECT_TRUE(Shows("30 file(s)")) << ScreenDump();
}

}  // namespace
}  // namespace pc
