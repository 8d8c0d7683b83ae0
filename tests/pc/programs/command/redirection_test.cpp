// Redirection and pipes at the prompt: the line's split, then built-in
// commands and a program reading handle 0 and writing handle 1 on the whole
// PC, with what reaches the drive folder checked on the host.
#include "pc/programs/command/redirection.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/prompt_test.h"
#include "test_programs.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using programs::command::PipeStage;
using programs::command::SplitCommandLine;

// --- The split of a line ---

struct SplitCase {
  const char* name;
  const char* line;
  std::vector<PipeStage> stages;  // empty: a syntax error
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesTheCommandsAndTheirFiles) {
  std::string error;
  std::vector<PipeStage> got = SplitCommandLine(GetParam().line, &error);
  const auto& want = GetParam().stages;
  ASSERT_EQ(got.size(), want.size()) << error;
  EXPECT_EQ(error.empty(), !want.empty());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].command, want[i].command) << i;
    EXPECT_EQ(got[i].input, want[i].input) << i;
    EXPECT_EQ(got[i].output, want[i].output) << i;
    EXPECT_EQ(got[i].append, want[i].append) << i;
  }
}

const SplitCase kSplitCases[] = {
    // DOS keeps the blank before ">" as part of what ECHO says.
    {"SpacedOutput", "echo hi > NEW.TXT", {{"echo hi ", "", "NEW.TXT", false}}},
    {"RunInOutput", "echo hi>NEW.TXT", {{"echo hi", "", "NEW.TXT", false}}},
    {"Append", "echo more >>LOG.TXT", {{"echo more ", "", "LOG.TXT", true}}},
    {"BothSidesRunIn", "sort<IN.TXT>OUT.TXT", {{"sort", "IN.TXT", "OUT.TXT", false}}},
    {"PipeWithoutBlanks", "dir|sort", {{"dir", "", "", false}, {"sort", "", "", false}}},
    {"PipeAndFile",
     "type A.TXT | sort > B.TXT",
     {{"type A.TXT ", "", "", false}, {" sort ", "", "B.TXT", false}}},
    {"OutputWithoutAName", "echo hi >", {}},
    {"PipeWithoutACommand", "dir |", {}},
    {"PipeFromNothing", "| sort", {}},
};

INSTANTIATE_TEST_SUITE_P(Lines, SplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- On the PC ---

class RedirectTest : public test::PromptTest {
 public:
  void AddPrograms(ProgramRegistry& registry) override {
    registry.Add(test::UpcaseSpec());
    PutFile("UPCASE.EXE", MakeProgramFile(test::UpcaseSpec()));
    PutText("IN.TXT", "abc\r\nxyz\r\n");
    PutText("CMDS.TXT", "ECHO from a file\r\n");
  }
  // No pipe file is left behind anywhere on the drive.
  void ExpectNoPipeFiles() {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find("PIPE"), std::string::npos) << e.path();
  }
};

struct RedirectCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> shows;
  std::vector<std::string> absentRows;  // whole rows, so the typed line does not count
  std::vector<std::pair<std::string, std::string>> files;  // host name, content
};

class RedirectCaseTest : public RedirectTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectCaseTest, MovesTheStandardHandles) {
  const RedirectCase& c = GetParam();
  Build();
  Until("C:\\>");
  for (const auto& line : c.lines) {
    Command(line);
    Wait(kMicrosPerSecond);
  }
  Command("ECHO done");
  Until("done");

  ASSERT_TRUE(Run()) << failure;

  for (const auto& text : c.shows) EXPECT_TRUE(Shows(text)) << text << "\n" << ScreenDump();
  for (const auto& text : c.absentRows)
    EXPECT_FALSE(ShowsRow(text)) << text << "\n" << ScreenDump();
  for (const auto& [name, content] : c.files) EXPECT_EQ(ReadHost(name), content) << name;
  ExpectNoPipeFiles();
}

const RedirectCase kRedirectCases[] = {
    {"EchoToAFile", {"ECHO hi > NEW.TXT"}, {}, {"hi"}, {{"NEW.TXT", "hi \r\n"}}},
    {"AppendAddsToTheEnd",
     {"ECHO one>LOG.TXT", "ECHO two>>LOG.TXT", "ECHO three >> LOG.TXT"},
     {},
     {"one", "two"},
     {{"LOG.TXT", "one\r\ntwo\r\nthree \r\n"}}},
    {"AppendCreatesAMissingFile", {"ECHO first>>NEW.TXT"}, {}, {}, {{"NEW.TXT", "first\r\n"}}},
    {"InputFeedsAProgram", {"UPCASE < IN.TXT"}, {"ABC", "XYZ"}, {}, {}},
    {"BothSidesOfAProgram",
     {"UPCASE<IN.TXT>OUT.TXT"},
     {},
     {"ABC"},
     {{"OUT.TXT", "ABC\r\nXYZ\r\n"}}},
    {"TypeThroughAPipe", {"TYPE IN.TXT | UPCASE"}, {"ABC", "XYZ"}, {}, {}},
    {"DirThroughAPipeWithoutBlanks", {"DIR|UPCASE"}, {"DIRECTORY OF C:\\", "UPCASE   EXE"}, {}, {}},
    {"PipeIntoAFile",
     {"TYPE IN.TXT | UPCASE > OUT.TXT"},
     {},
     {"ABC"},
     {{"OUT.TXT", "ABC\r\nXYZ\r\n"}}},
    // The pipe's file is in TEMP while the first command runs.
    {"PipeFileInTemp",
     {"MD TMP", "SET TEMP=C:\\TMP", "DIR C:\\TMP | UPCASE"},
     {"%PIPE1   $$$"},
     {},
     {}},
    {"ToTheNullDevice", {"TYPE IN.TXT > NUL"}, {}, {"abc"}, {}},
    // A second COMMAND reads its commands from the file and ends with it.
    {"CommandFromAFile", {"COMMAND < CMDS.TXT"}, {"from a file"}, {}, {}},
    {"PauseFromNulDoesNotWait", {"PAUSE < NUL"}, {"Press any key to continue . . ."}, {}, {}},
    {"MissingInput", {"UPCASE < NOSUCH.TXT"}, {"File not found"}, {}, {}},
    {"OutputWithoutAName", {"ECHO hi >"}, {"Syntax error"}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Prompt, RedirectCaseTest, ::testing::ValuesIn(kRedirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RedirectTest, ReadOnlyTargetIsAccessDenied) {
  Build();
  PutText("KEEP.TXT", "kept\r\n");
  Until("C:\\>");
  Command("ATTRIB +R KEEP.TXT");
  Command("ECHO gone > KEEP.TXT");
  Until("Access denied");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_EQ(ReadHost("KEEP.TXT"), "kept\r\n");
}

// Output goes back to the screen once the command is over.
TEST_F(RedirectTest, TheScreenIsStandardOutputAgainAfterwards) {
  Build();
  Until("C:\\>");
  Command("ECHO hidden > NEW.TXT");
  Command("ECHO shown");
  Until("shown");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_EQ(ReadHost("NEW.TXT"), "hidden \r\n");
}

// MORE, the PC's own filter, at the end of a pipe: a screen, then a key.
TEST_F(RedirectTest, MoreShowsAPipeAScreenAtATime) {
  Build();
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  PutText("LONG.TXT", text);
  Until("C:\\>");
  Command("TYPE LONG.TXT | MORE");
  Until("-- More --");
  Wait(kMicrosPerSecond);
  Do([this] {
    EXPECT_TRUE(ShowsRow("line 24")) << ScreenDump();
    EXPECT_FALSE(ShowsRow("line 25")) << ScreenDump();
  });
  Type(" ");
  Until("line 40");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_FALSE(Shows("-- More --")) << ScreenDump();
  EXPECT_TRUE(m->log().Contains("exit MORE 0"));
  ExpectNoPipeFiles();
}

// DOS 2.0's own SORT and FIND (test data, when present) in a pipe and with
// redirected files: real programs reading handle 0 and writing handle 1.
TEST_F(RedirectTest, SortAndFindOfDos2) {
  const char* source = std::getenv("RINGPICK_SOURCE_DIR");
  fs::path dos2 = fs::path(source ? source : "") / ".." / "shared" / "dos-programs" / "ms-dos-2.0";
  if (!source || !fs::exists(dos2 / "SORT.EXE") || !fs::exists(dos2 / "FIND.EXE"))
    GTEST_SKIP() << "no DOS 2.0 programs in " << dos2;
  machineConfig.dosMajor = 2;
  machineConfig.dosMinor = 0;
  Build();
  fs::copy_file(dos2 / "SORT.EXE", folder / "SORT.EXE");
  fs::copy_file(dos2 / "FIND.EXE", folder / "FIND.EXE");
  PutText("NAMES.TXT", "pear\r\napple\r\nfig\r\n");
  Until("C:\\>");
  Command("TYPE NAMES.TXT | SORT");
  Wait(kMicrosPerSecond);
  Command("SORT < NAMES.TXT | FIND \"p\" > P.TXT");
  Wait(kMicrosPerSecond);
  Command("ECHO done");
  Until("done");

  ASSERT_TRUE(Run()) << failure;

  std::vector<std::string> rows = Screen();
  auto apple = std::find(rows.begin(), rows.end(), "apple");
  ASSERT_NE(apple, rows.end()) << ScreenDump();
  ASSERT_LT(apple + 2, rows.end());
  EXPECT_EQ(*(apple + 1), "fig") << ScreenDump();
  EXPECT_EQ(*(apple + 2), "pear") << ScreenDump();
  EXPECT_EQ(ReadHost("P.TXT"), "apple\r\npear\r\n");
  ExpectNoPipeFiles();
}

}  // namespace
}  // namespace pc
