// The prompt and the demo programs on the whole simulated PC.
#include <string>
#include <vector>

#include "command/test_programs.h"
#include "support/prompt_test.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::ExitWithSpec;

// CREATOR: creates C:\\NEW.TXT and reports what DOS and the run time said.
class Creator : public Program {
 public:
  explicit Creator(const ProgramRun& run)
      : rt_(programs::MakeRuntime(run, programs::DataBytesFor(0))) {}
  void Main() override {
    rt_.Start();
    DosResult r = rt_.Create("C:\\NEW.TXT", 0);
    rt_.WriteLine("create error " + std::to_string(r.Error()) + ", critical " +
                  std::to_string(rt_.IoResult()));
    rt_.Halt(r.Ok() ? 0 : 1);
  }

 private:
  Runtime rt_;
};

ProgramSpec CreatorSpec() {
  ProgramSpec programSpec =
      programs::MakeSpec("CREATOR", programs::DataBytesFor(0), "test program");
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<Creator>(run); };
  return programSpec;
}

class PcTest : public test::PromptTest {
 public:
  void AddPrograms(ProgramRegistry& registry) override {
    registry.Add(ExitWithSpec());
    registry.Add(CreatorSpec());
    PutFile("UTIL/EXIT3.EXE", MakeProgramFile(ExitWithSpec()));
  }
};

// --- Internal commands ---

struct CommandCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> shows;
  std::vector<std::string> absent;
  std::function<void(PcTest&)> check;
};

class CommandTest : public PcTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, RunsAndShows) {
  const CommandCase& c = GetParam();
  Build();
  Until("C:\\>");
  for (const auto& line : c.lines) {
    Command(line);
    Wait(kMicrosPerSecond);
  }

  ASSERT_TRUE(Run()) << failure;

  for (const auto& text : c.shows) EXPECT_TRUE(Shows(text)) << text << "\n" << ScreenDump();
  for (const auto& text : c.absent) EXPECT_FALSE(Shows(text)) << text << "\n" << ScreenDump();
  if (c.check) c.check(*this);
}

bool Logged(PcTest& t, const std::string& event) {
  return t.m->log().Contains(event);
}

const CommandCase kCommandCases[] = {
    {"Dir",
     {"DIR"},
     {" Directory of C:\\", "COMMAND  COM", "README   TXT", "file(s)", "bytes free"},
     {},
     {}},
    {"TypeShowsTheFile", {"TYPE CONTACTS.TXT"}, {"404-555-1234", "011 44 20 7946 0958"}, {}, {}},
    {"Echo", {"ECHO Hello there"}, {"Hello there"}, {}, {}},
    {"Ver", {"VER"}, {"DOS Version 6.22"}, {}, {}},
    {"Vol", {"VOL"}, {" Volume in drive C has no label"}, {}, {}},
    {"VolOfAMissingDrive", {"VOL Q:"}, {"Invalid drive specification"}, {}, {}},
    // DIR's name without an extension stands for any extension.
    {"DirOfANameWithoutExtension", {"DIR README"}, {"README   TXT", "1 file(s)"}, {"CONTACTS"}, {}},
    {"DirOfAnExtension", {"DIR .TXT"}, {"README   TXT", "CONTACTS TXT"}, {"COMMAND  COM"}, {}},
    {"DirWide", {"DIR /W"}, {"COMMAND.COM     ", "[UTIL]"}, {"<DIR>"}, {}},
    {"BadCommand", {"FROBNICATE"}, {"Bad command or file name"}, {}, {}},
    {"MissingFile", {"TYPE NOSUCH.TXT"}, {"File not found - NOSUCH.TXT"}, {}, {}},
    {"Copy",
     {"COPY README.TXT NOTES.TXT"},
     {"1 file(s) copied"},
     {},
     [](PcTest& t) { EXPECT_EQ(t.ReadHost("NOTES.TXT"), t.ReadHost("README.TXT")); }},
    {"CopyOntoItself",
     {"COPY README.TXT"},
     {"File cannot be copied onto itself", "0 file(s) copied"},
     {},
     {}},
    {"Del",
     {"DEL README.TXT"},
     {},
     {"Access denied"},
     [](PcTest& t) { EXPECT_FALSE(fs::exists(t.folder / "README.TXT")); }},
    {"RenWithWildcard",
     {"REN README.TXT *.OLD"},
     {},
     {"Duplicate"},
     [](PcTest& t) {
       EXPECT_TRUE(fs::exists(t.folder / "README.OLD"));
       EXPECT_FALSE(fs::exists(t.folder / "README.TXT"));
     }},
    {"ReadOnlyFileIsNotDeleted",
     {"ATTRIB +R README.TXT", "DEL README.TXT", "ATTRIB README.TXT"},
     {"Access denied - README.TXT", "R     C:\\README.TXT"},
     {},
     [](PcTest& t) { EXPECT_TRUE(fs::exists(t.folder / "README.TXT")); }},
    {"HiddenFileLeavesDir",
     {"ATTRIB +H README.TXT", "DIR"},
     {"CONTACTS TXT"},
     {"README   TXT"},
     {}},
    {"SetAndPath",
     {"SET GREETING=hello", "PATH C:\\UTIL;C:\\", "SET"},
     {"GREETING=hello", "PATH=C:\\UTIL;C:\\"},
     {"Out of environment space"},
     {}},
    {"CdChangesThePrompt", {"CD UTIL"}, {"C:\\UTIL>"}, {"Invalid directory"}, {}},
    {"MdAndRd",
     {"MD NEW", "CD NEW", "CD ..", "RD NEW"},
     {"C:\\NEW>"},
     {"Unable", "Invalid path"},
     [](PcTest& t) { EXPECT_FALSE(fs::exists(t.folder / "NEW")); }},
    {"CdToAMissingDirectory", {"CD NOWHERE"}, {"Invalid directory"}, {}, {}},
    {"ClsClearsTheScreen",
     {"ECHO first", "CLS"},
     {},
     {"first"},
     [](PcTest& t) { EXPECT_EQ(t.Screen()[0], "C:\\>"); }},
    {"ModeFiftyRows",
     {"MODE 50"},
     {},
     {"Invalid parameter"},
     [](PcTest& t) { EXPECT_EQ(programs::ReadTextScreen(t.m->memory()).rows, 50); }},
    {"ExecAlongPath",
     {"EXIT3", "PATH C:\\UTIL", "EXIT3"},
     {"Bad command or file name", "EXIT3 running"},
     {},
     [](PcTest& t) {
       EXPECT_TRUE(Logged(t, "exec C:\\UTIL\\EXIT3.EXE"));
       EXPECT_TRUE(Logged(t, "exit EXIT3 3"));
     }},
    {"ProgramEndsWithItsExitCode",
     {"C:\\UTIL\\EXIT3 7"},
     {"EXIT3 running"},
     {},
     [](PcTest& t) {
       EXPECT_TRUE(Logged(t, "exec C:\\UTIL\\EXIT3.EXE 7"));
       EXPECT_TRUE(Logged(t, "exit EXIT3 7"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Prompt, CommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The command table's parameter rules, as each command reports a misfit.
const CommandCase kParameterCases[] = {
    {"TypeNeedsAFile", {"TYPE"}, {"Required parameter missing"}, {}, {}},
    // TYPE has no switches: a slash word is a name like any other.
    {"TypeTakesASlashWordForAName",
     {"TYPE /X NOSUCH.TXT"},
     {"File not found - /X", "File not found - NOSUCH.TXT"},
     {},
     {}},
    {"DirRejectsAnUnknownSwitch", {"DIR /X"}, {"Invalid switch - /X"}, {"Directory of"}, {}},
    {"DirTakesOnePattern", {"DIR A B"}, {"Too many parameters - B"}, {"Directory of"}, {}},
    {"DirTakesASwitchInLowerCase", {"DIR /w"}, {"file(s)"}, {"Invalid switch"}, {}},
    {"CopyTakesTwoNames", {"COPY A B C"}, {"Too many parameters - C"}, {}, {}},
    {"DelNeedsAPattern", {"DEL"}, {"Required parameter missing"}, {}, {}},
    {"EraseChecksLikeDel", {"ERASE /Q X.TXT"}, {"Invalid switch - /Q"}, {}, {}},
    {"RenNeedsTwoNames", {"REN A.TXT"}, {"Required parameter missing"}, {}, {}},
    {"MdTakesOneDirectory",
     {"MD ONE TWO"},
     {"Too many parameters - TWO"},
     {},
     [](PcTest& t) { EXPECT_FALSE(fs::exists(t.folder / "ONE")); }},
    {"RdNeedsADirectory", {"RD"}, {"Required parameter missing"}, {}, {}},
    // CD says it without naming the extra word.
    {"CdTakesOneDirectory", {"CD A B"}, {"Too many parameters"}, {"Too many parameters - B"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Parameters, CommandTest, ::testing::ValuesIn(kParameterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A path on a drive this PC does not have (only C: is there) is refused for
// its drive, as DOS's shell does, before anything is looked for or made.
constexpr const char* kBadDrive = "Invalid drive specification";
const CommandCase kMissingDriveCases[] = {
    {"Dir", {"DIR E:"}, {kBadDrive}, {"Directory of", "File not found"}, {}},
    {"DirOfAPattern", {"DIR e:\\SUB\\*.TXT"}, {kBadDrive}, {"Directory of"}, {}},
    {"Type", {"TYPE e:readme.txt"}, {kBadDrive}, {"File not found"}, {}},
    {"TypeOfSeveral", {"TYPE README.TXT E:X.TXT"}, {kBadDrive}, {"Welcome"}, {}},
    {"CopyInto", {"COPY README.TXT E:X.TXT"}, {kBadDrive}, {"Invalid path"}, {}},
    {"CopyFrom", {"COPY E:X.TXT C:\\"}, {kBadDrive}, {"File not found"}, {}},
    {"CopyJoining",
     {"COPY README.TXT+E:X.TXT ALL.TXT"},
     {kBadDrive},
     {},
     [](PcTest& t) {
       EXPECT_FALSE(t.ShowsRow("README.TXT"));  // nothing was joined
       EXPECT_FALSE(fs::exists(t.folder / "ALL.TXT"));
     }},
    {"Del", {"DEL E:X.TXT"}, {kBadDrive}, {"File not found"}, {}},
    {"Ren", {"REN E:X.TXT Y.TXT"}, {kBadDrive}, {"Duplicate file name"}, {}},
    {"Attrib", {"ATTRIB +R E:X.TXT"}, {kBadDrive}, {"File not found"}, {}},
    {"Md", {"MD E:\\NEW"}, {kBadDrive}, {"Unable to create"}, {}},
    {"Rd", {"RD E:\\OLD"}, {kBadDrive}, {"Invalid path"}, {}},
    {"Cd", {"CD E:\\"}, {kBadDrive}, {"Invalid directory"}, {}},
    {"AnExistingDriveStillServes",
     {"TYPE c:readme.txt"},
     {"To leave the simulated PC"},
     {kBadDrive},
     {}},
};

INSTANTIATE_TEST_SUITE_P(MissingDrive, CommandTest, ::testing::ValuesIn(kMissingDriveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The prompt and resident programs ---

TEST_F(PcTest, BootsToThePrompt) {
  Build();
  Until("C:\\>");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(m->log().Contains("exec C:\\COMMAND.COM"));
}

TEST_F(PcTest, CtrlCAbandonsTheLineAndPromptsAgain) {
  Build();
  Until("C:\\>");
  Type("DEL README.TXT");
  Key("c", kModCtrl);
  Wait(kMicrosPerSecond);
  Command("ECHO still here");
  Until("still here");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(Shows("C:\\>DEL README.TXT^C")) << ScreenDump();
  EXPECT_TRUE(fs::exists(folder / "README.TXT"));
  EXPECT_FALSE(m->log().Contains("exit COMMAND 255"));
}

// DOS copies from a device up to Ctrl+Z; typing after it is the prompt's.
// F6 types Ctrl+Z on a PC keyboard.
class CopyConTest : public PcTest,
                    public ::testing::WithParamInterface<std::pair<const char*, uint8_t>> {};

TEST_P(CopyConTest, EndsAtCtrlZThenEnter) {
  Build();
  Until("C:\\>");
  Command("COPY CON NOTE.TXT");
  Command("first line");
  Type("second");
  Key(GetParam().first, GetParam().second);
  Type("\r");
  Until("1 file(s) copied");
  Command("ECHO after the copy");
  Until("after the copy");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_EQ(ReadHost("NOTE.TXT"), "first line\r\nsecond");
}

INSTANTIATE_TEST_SUITE_P(Keys, CopyConTest,
                         ::testing::Values(std::pair<const char*, uint8_t>{"z", kModCtrl},
                                           std::pair<const char*, uint8_t>{"f6", kModNone}),
                         [](const auto& info) { return std::string(info.param.first); });

// COPY A+B C combines texts: each up to its Ctrl+Z, one Ctrl+Z at the end;
// without C, B goes onto the end of A.
TEST_F(PcTest, CopyWithPlusCombinesTexts) {
  Build();
  PutText("A.TXT", std::string("one\x1A junk"));
  PutText("B.TXT", "two");
  Until("C:\\>");
  Command("COPY A.TXT+B.TXT C.TXT");
  Until("1 file(s) copied");
  Command("COPY A.TXT+B.TXT");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_EQ(ReadHost("C.TXT"), "onetwo\x1A");
  EXPECT_EQ(ReadHost("A.TXT"), "onetwo\x1A");
  EXPECT_EQ(ReadHost("B.TXT"), "two");
}

TEST_F(PcTest, CurrentDirectoryComesBeforePath) {
  Build();
  PutFile("EXIT3.EXE", MakeProgramFile(ExitWithSpec()));
  Until("C:\\>");
  Command("PATH C:\\UTIL");
  Command("EXIT3 5");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(m->log().Contains("exec C:\\EXIT3.EXE 5"));
  EXPECT_TRUE(m->log().Contains("exit EXIT3 5"));
}

TEST_F(PcTest, MemListsAResidentProgramWithItsSize) {
  Build();
  Until("C:\\>");
  Command("HOOKTSR 16");
  Until("HOOKTSR stays resident");
  Command("MEM");
  Until("Largest free block");

  ASSERT_TRUE(Run()) << failure;

  std::string kept;
  for (const auto& e : m->log().Events()) {
    if (e.starts_with("tsr HOOKTSR 0 ")) kept = e.substr(14);
  }
  ASSERT_FALSE(kept.empty());
  std::string bytes = programs::WithCommas(static_cast<uint32_t>(std::stoul(kept)) * 16);
  bool listed = false;
  for (const auto& row : Screen()) {
    if (row.find(bytes + "  HOOKTSR") != std::string::npos) listed = true;
  }
  EXPECT_TRUE(listed) << bytes << "\n" << ScreenDump();
  EXPECT_TRUE(Shows("COMMAND (environment)")) << ScreenDump();
}

TEST_F(PcTest, HookTsrChainsSoTheKeyboardStillWorks) {
  Build();
  Until("C:\\>");
  Command("HOOKTSR 16 09 08");
  Until("HOOKTSR stays resident");
  Command("ECHO still typing");
  Until("still typing");

  ASSERT_TRUE(Run()) << failure;

  // The keyboard vector points into HOOKTSR's kept memory.
  uint16_t segment = m->memory().Vector(0x16).segment;
  Linear mcb = (Linear{segment} - 0x11) * 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m->memory().Span(mcb + 8, 7)[0]), 7),
            "HOOKTSR");
}

TEST_F(PcTest, CriticalErrorAsksAndFailKeepsThePrompt) {
  Build(/*writeProtected=*/true);
  Until("C:\\>");
  Command("COPY README.TXT NOTES.TXT");
  Until("Abort, Retry, Ignore, Fail?");
  Type("F");
  Wait(kMicrosPerSecond);
  Command("ECHO alive");
  Until("alive");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(Shows("Write protect error writing drive C")) << ScreenDump();
  EXPECT_FALSE(fs::exists(folder / "NOTES.TXT"));
}

TEST_F(PcTest, RunTimeAnswersACriticalErrorWithFailWithoutAsking) {
  Build(/*writeProtected=*/true);
  PutFile("UTIL/CREATOR.EXE", MakeProgramFile(CreatorSpec()));
  Until("C:\\>");
  Command("UTIL\\CREATOR");
  Until("create error");
  Wait(300 * kMicrosPerMs);  // the rest of the line, and the program's end

  ASSERT_TRUE(Run()) << failure;

  EXPECT_FALSE(Shows("Abort, Retry")) << ScreenDump();
  EXPECT_TRUE(Shows(", critical 150")) << ScreenDump();  // write protect is code 0
  EXPECT_FALSE(Shows("create error 0,")) << ScreenDump();
  EXPECT_TRUE(m->log().Contains("exit CREATOR 1"));
}

TEST_F(PcTest, ExitEndsTheShell) {
  Build();
  Until("C:\\>");
  Command("EXIT");
  Wait(kMicrosPerSecond);

  EXPECT_TRUE(Run()) << failure;

  EXPECT_TRUE(m->log().Contains("exit COMMAND 0"));
  EXPECT_LT(next, steps.size());  // the machine stopped before the wait was over
}

// --- VIEW and GRAPH ---

TEST_F(PcTest, ViewScrollsAndPutsTheScreenBack) {
  Build();
  std::string text;
  for (int i = 1; i <= 100; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "Line %03d\r\n", i);
    text += line;
  }
  PutText("LONG.TXT", text);
  Until("C:\\>");
  Command("VIEW LONG.TXT");
  Until("Lines 1-23 of 100");
  Key("pgdn");
  Until("Lines 24-46 of 100");
  Do([this] { EXPECT_EQ(Screen()[1], "Line 024"); });
  Key("down");
  Until("Lines 25-47 of 100");
  Key("end");
  Until("Lines 78-100 of 100");
  Key("up");
  Until("Lines 77-99 of 100");
  Key("esc");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_TRUE(Shows("C:\\>VIEW LONG.TXT")) << ScreenDump();
  EXPECT_FALSE(Shows("Lines ")) << ScreenDump();
  EXPECT_TRUE(m->log().Contains("exit VIEW 0"));
}

TEST_F(PcTest, GraphShowsMode13UntilAKey) {
  Build();
  Until("C:\\>");
  Command("GRAPH");
  Wait(kMicrosPerSecond);
  Do([this] { EXPECT_EQ(m->memory().Read8(0x449), 0x13); });
  Key("space");
  Wait(kMicrosPerSecond);
  Command("ECHO back");
  Until("back");

  ASSERT_TRUE(Run()) << failure;

  EXPECT_EQ(m->memory().Read8(0x449), 0x03);
  EXPECT_TRUE(m->log().Contains("exit GRAPH 0"));
}

TEST_F(PcTest, GraphGoesBackToTheRowsItFound) {
  Build();
  Until("C:\\>");
  Command("MODE 43");
  Wait(kMicrosPerSecond);
  Command("GRAPH");
  Wait(kMicrosPerSecond);
  Key("space");
  Wait(kMicrosPerSecond);

  ASSERT_TRUE(Run()) << failure;

  EXPECT_EQ(programs::ReadTextScreen(m->memory()).rows, 43);
  EXPECT_EQ(m->memory().Read8(0x449), 0x03);
}

}  // namespace
}  // namespace pc
