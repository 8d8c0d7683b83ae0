// MS-DOS 2.0's own programs on the PC, from the prompt as a user runs them:
// the editor, the filters, the debugger, the assembler and linker, the disk
// tools, a resident print spooler, and RingPick popping up over them. The
// programs are read from the shared test data at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ringpick_steps.h"
#include "support/scenario.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

fs::path ProgramsFolder() {
  const char* source = std::getenv("RINGPICK_SOURCE_DIR");
  return fs::path(source ? source : ".") / ".." / "shared" / "dos-programs" / "ms-dos-2.0";
}

bool HasEvent(const test::ScenarioResult& r, std::string_view event) {
  return std::find(r.events.begin(), r.events.end(), event) != r.events.end();
}

class MsDos2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ProgramsFolder() / "EDLIN.COM")) {
      GTEST_SKIP() << "MS-DOS 2.0's programs are not in " << ProgramsFolder();
    }
    // The 2.0 programs refuse any other DOS version.
    scenario.config().dosMajor = 2;
    scenario.config().dosMinor = 0;
  }

  void Copy(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      fs::path to = scenario.DriveC() / name;
      fs::copy_file(ProgramsFolder() / name, to, fs::copy_options::overwrite_existing);
      fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  // A DOS text file: lines ended by CR LF.
  void WriteText(const std::string& name, std::initializer_list<const char*> lines) {
    std::ofstream out(scenario.DriveC() / name, std::ios::binary);
    for (const char* line : lines) out << line << "\r\n";
  }
  // "line 1" to "line N".
  void WriteNumberedLines(const std::string& name, int count) {
    std::ofstream out(scenario.DriveC() / name, std::ios::binary);
    for (int i = 1; i <= count; ++i) out << "line " << i << "\r\n";
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(scenario.DriveC() / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A script line "prompt" waits until the program has ended and COMMAND
  // reads a command again (the screen shows "C:\>" all along): a VER it
  // types comes through, and a CLS leaves the screen to the next step.
  test::ScenarioResult Run(const std::string& script) {
    std::string full = "until \"C:\\\\>\"\n";
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
      full += line == "prompt" ? "type ver\\r\nuntil \"DOS Version\" 20000\ntype cls\\r\nwait 200\n"
                               : line + "\n";
    }
    return scenario.Run(full);
  }

  test::Scenario scenario;
};

TEST_F(MsDos2Test, EdlinCreatesEditsSearchesReplacesAndSavesWithABackup) {
  Copy({"EDLIN.COM"});
  auto r = Run(R"(type edlin notes.txt\r
until "New file" 5000
wait 300
type i\r
wait 300
type Call 555-1234 today\r
type second line\r
key ctrl+c
wait 300
type e\r
prompt
type edlin notes.txt\r
until "End of input file" 5000
wait 300
type l\r
until "2: second line" 3000
type 1,2ssecond\r
until "*1,2ssecond" 3000
wait 300
expect-row 7 "2: second line"
type 1,2rline\x1aentry\r
until "2:*second entry" 3000
type e\r
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile("NOTES.TXT"), "Call 555-1234 today\r\nsecond entry\r\n\x1a");
  EXPECT_EQ(ReadFile("NOTES.BAK"), "Call 555-1234 today\r\nsecond line\r\n\x1a");
}

TEST_F(MsDos2Test, FindFiltersAFile) {
  Copy({"FIND.EXE"});
  WriteText("PHONES.TXT",
            {"pizza 555-9876", "doctor 555-1234", "office 404-555-0000", "no number"});
  auto r = Run(R"(type find "555-" phones.txt\r
until "office 404-555-0000" 5000
absent "no number"
prompt
type find /c "555" phones.txt\r
until "phones.txt: 3" 5000
prompt
type find /v /n "555" phones.txt\r
until "[4]no number" 5000
absent "doctor"
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Standard input from the keyboard: a line of Ctrl-Z ends it.
TEST_F(MsDos2Test, SortSortsItsStandardInput) {
  Copy({"SORT.EXE"});
  auto r = Run(R"(type cls\r
wait 300
type sort /r\r
wait 500
type beta\r
type gamma\r
type alpha\r
key ctrl+z
key enter
wait 1500
expect-row 6 "gamma"
expect-row 7 "beta"
expect-row 8 "alpha"
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// MORE reads the file from its standard input and the keys from the
// keyboard: a screenful, its prompt, and the rest after a key.
TEST_F(MsDos2Test, MorePagesAFileFedByRedirection) {
  Copy({"MORE.COM"});
  WriteNumberedLines("LONG.TXT", 40);
  auto r = Run(R"(type cls\r
wait 300
type more < long.txt\r
until "-- More --" 5000
wait 500
expect-row 2 "line 1"
expect-row 24 "line 23"
expect-row 25 "-- More --"
absent "line 24"
key space
until "line 40" 5000
wait 300
expect-row 7 "line 24"
expect-row 23 "line 40"
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exit MORE 0")) << ::testing::PrintToString(r.events);
}

// DEBUG's dump and MORE's page print a character at a time through DOS,
// which checks the keyboard for Ctrl-C before each: with no key waiting they
// still come at once, not a few characters a timer tick.
struct QuickOutputCase {
  const char* name;
  const char* program;
  const char* run;    // the command line, after any steps that lead to it
  const char* shows;  // the end of the output
  const char* end;    // the steps that end the program
  friend void PrintTo(const QuickOutputCase& c, std::ostream* os) { *os << c.name; }
};

class MsDos2OutputTest : public MsDos2Test,
                         public ::testing::WithParamInterface<QuickOutputCase> {};

TEST_P(MsDos2OutputTest, ComesWithinAFractionOfASecond) {
  const QuickOutputCase& c = GetParam();
  Copy({c.program});
  WriteNumberedLines("NUMS.TXT", 40);
  auto r = Run(std::string("type cls\\r\nwait 300\ntype ") + c.run + "\\r\nuntil \"" + c.shows +
               "\" 400\n" + c.end + "\nprompt\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Programs, MsDos2OutputTest,
                         ::testing::Values(
                             // Eight rows of a dump, the last ending in the file's "line 15".
                             QuickOutputCase{"DebugDump", "DEBUG.COM",
                                             "debug nums.txt\\r\nuntil \"-\" 5000\ntype d 100 l 80",
                                             "14..line 15..li", "type q\\r"},
                             QuickOutputCase{"MorePage", "MORE.COM", "more < nums.txt",
                                             "-- More --", "key space\nuntil \"line 40\" 5000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// FIND and SORT as filters between files and through a pipe: what reaches
// the screen, and what `>` leaves on the drive.
TEST_F(MsDos2Test, FindAndSortFilterThroughRedirectionAndPipes) {
  Copy({"FIND.EXE", "SORT.EXE"});
  WriteText("PHONES.TXT",
            {"pizza 555-9876", "doctor 555-1234", "no number", "office 404-555-0000"});
  auto r = Run(R"(type cls\r
wait 300
type find "555" < phones.txt | sort\r
until "pizza 555-9876" 5000
wait 500
expect-row 2 "doctor 555-1234"
expect-row 3 "office 404-555-0000"
expect-row 4 "pizza 555-9876"
absent "no number"
prompt
type sort /r < phones.txt > sorted.txt\r
prompt
type type phones.txt | find /v "555" > none.txt\r
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // SORT 2.0 ends its last line without CR LF; DOSBox gives the same bytes.
  EXPECT_EQ(ReadFile("SORTED.TXT"),
            "pizza 555-9876\r\noffice 404-555-0000\r\nno number\r\ndoctor 555-1234");
  EXPECT_EQ(ReadFile("NONE.TXT"), "no number\r\n");
}

TEST_F(MsDos2Test, FcComparesTwoFiles) {
  Copy({"FC.EXE"});
  WriteText("A.TXT", {"same", "old line", "end"});
  WriteText("B.TXT", {"same", "new line", "end"});
  auto r = Run(R"(type fc a.txt b.txt\r
until "new line" 5000
expect "old line"
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// The assembled program runs from the file W wrote.
TEST_F(MsDos2Test, DebugShowsDumpsUnassemblesAssemblesAndWritesAFileThatRuns) {
  Copy({"DEBUG.COM"});
  auto r = Run(R"(type debug\r
until "-" 5000
type r\r
until "IP=0100" 3000
type a 100\r
wait 300
type mov ah,9\r
type mov dx,110\r
type int 21\r
type int 20\r
type \r
wait 300
type a 110\r
wait 300
type db 'Debug said hi$'\r
type \r
wait 300
type u 100 L4\r
until "B409          MOV     AH,09" 3000
type d 110 Le\r
until "Debug said hi$" 3000
type n hi.com\r
type rcx\r
type 1e\r
type w\r
until "Writing 001E bytes" 3000
type r\r
until "CX=001E" 3000
type q\r
prompt
type hi\r
until "Debug said hi" 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(fs::file_size(scenario.DriveC() / "HI.COM"), 0x1Eu);
}

// DEBUG runs the assembled code in its own run: the code's INT 20h and 4Ch
// come back to DEBUG's terminate address, again and again, and Q still ends
// DEBUG.
TEST_F(MsDos2Test, DebugRunsAssembledCodeWithGAndCarriesOn) {
  Copy({"DEBUG.COM"});
  auto r = Run(R"(type debug\r
until "-" 5000
type a 100\r
wait 300
type mov dx,110\r
type mov ah,9\r
type int 21\r
type int 20\r
type \r
wait 300
type e 110 'Ran by G$'\r
wait 300
type g\r
until "Program terminated normally" 5000
type cls\r
wait 300
type g=100\r
until "Program terminated normally" 5000
type a 105\r
wait 300
type mov ax,4c05\r
type int 21\r
type \r
wait 300
type g=100\r
until "Program terminated normally" 5000
expect "Ran by G"
type r\r
until "IP=0100" 3000
type q\r
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  auto count = [&](std::string_view prefix) {
    return std::count_if(r.events.begin(), r.events.end(),
                         [&](const std::string& e) { return e.starts_with(prefix); });
  };
  // Two G's, then Q: DEBUG's own 4Ch goes there first, and DEBUG, seeing it
  // is quitting, ends again, now for good.
  EXPECT_EQ(count("end DEBUG 0 at "), 3) << ::testing::PrintToString(r.events);
  EXPECT_EQ(count("end DEBUG 5 at "), 1) << ::testing::PrintToString(r.events);
  EXPECT_TRUE(HasEvent(r, "exit DEBUG 0")) << ::testing::PrintToString(r.events);
}

TEST_F(MsDos2Test, MasmLinkAndExe2binMakeAProgramThatRuns) {
  Copy({"MASM.EXE", "LINK.EXE", "EXE2BIN.EXE"});
  WriteText("HELLO.ASM",
            {"CODE    SEGMENT", "        ASSUME  CS:CODE, DS:CODE", "        ORG     100H",
             "START:  MOV     DX, OFFSET MSG", "        MOV     AH, 9", "        INT     21H",
             "        INT     20H", "MSG     DB      'Hello from MASM', 13, 10, '$'",
             "CODE    ENDS", "        END     START"});
  auto r = Run(R"(type masm hello;\r
until "Severe" 20000
prompt
type link hello;\r
prompt
type exe2bin hello.exe hello.com\r
prompt
type hello\r
until "Hello from MASM" 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(scenario.DriveC() / "HELLO.OBJ"));
  EXPECT_TRUE(fs::exists(scenario.DriveC() / "HELLO.EXE"));
  EXPECT_TRUE(HasEvent(r, "exit HELLO 0")) << ::testing::PrintToString(r.events);
}

// The disk tools read sectors through int 25h, which a host folder cannot
// give: each says so in its own words and ends.
struct DiskToolCase {
  const char* name;
  const char* file;
  const char* script;
  friend void PrintTo(const DiskToolCase& c, std::ostream* os) { *os << c.name; }
};

class DiskToolTest : public MsDos2Test, public ::testing::WithParamInterface<DiskToolCase> {};

TEST_P(DiskToolTest, EndsWithItsOwnErrorOnAHostFolder) {
  const DiskToolCase& c = GetParam();
  Copy({c.file});
  auto r = Run(std::string(c.script) + "prompt\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Not ended by a processor fault.
  std::string stem(c.file, std::string_view(c.file).find('.'));
  EXPECT_FALSE(HasEvent(r, "exit " + stem + " 255")) << ::testing::PrintToString(r.events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskToolTest,
    ::testing::Values(DiskToolCase{"Chkdsk", "CHKDSK.COM", R"(type chkdsk\r
until "Disk error reading FAT 1" 10000
until "Disk error reading FAT 2" 10000
until "Not ready error reading drive C" 10000
until "Abort, Retry, Ignore?" 5000
type a
)"},
                      DiskToolCase{"Recover", "RECOVER.COM", R"(type recover c:notes.txt\r
until "file(s) on drive C:" 10000
wait 200
key space
until "Not ready error reading drive C" 10000
until "Abort, Retry, Ignore?" 5000
type a
)"},
                      DiskToolCase{"Diskcopy", "DISKCOPY.COM", R"(type diskcopy c: c:\r
until "Insert formatted target diskette into drive C:" 10000
key space
until "Insert source diskette into drive C:" 10000
key space
until "Not ready error reading drive C" 10000
until "Abort, Retry, Ignore?" 5000
type a
until "Copy not completed" 5000
until "Copy another (Y/N)?" 5000
wait 1000
type n
)"},
                      DiskToolCase{"Sys", "SYS.COM", R"(type sys c:\r
until "Invalid drive specification" 10000
)"}),
    [](const auto& info) { return std::string(info.param.name); });

// PRINT, DOS 2's print spooler, with a printer on LPT1 that is a host file.
// It opens the list device with an FCB and drives its driver itself, from
// the idle interrupt, while COMMAND waits for a command.
class PrintTest : public MsDos2Test {
 protected:
  void SetUp() override {
    MsDos2Test::SetUp();
    if (IsSkipped()) return;
    scenario.config().printerFile = (scenario.DriveC().parent_path() / "LPT1.TXT").string();
    Copy({"PRINT.COM"});
    // Text files of the time end in Ctrl-Z, where PRINT stops.
    std::ofstream(scenario.DriveC() / "FIRST.TXT", std::ios::binary) << "first page\r\n\x1a";
    std::ofstream(scenario.DriveC() / "SECOND.TXT", std::ios::binary) << "second page\r\n\x1a";
  }
  std::string Printed() {
    std::ifstream in(scenario.config().printerFile, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // PRINT's first run asks for the list device and stays resident.
  static constexpr const char* kInstallPrint = R"(type print first.txt\r
until "Name of list device [PRN]:" 5000
type \r
until "Resident part of PRINT installed" 5000
)";
  // A file printed through the resident PRINT, until its queue is empty.
  static constexpr const char* kPrintSecond = R"(type print second.txt\r
until "SECOND  .TXT is currently being printed" 5000
wait 20000
type cls\r
wait 300
type print\r
until "PRINT queue is empty" 5000
)";
};

TEST_F(PrintTest, StaysResidentAndPrintsInTheBackground) {
  auto r = Run(std::string(kInstallPrint) + "wait 20000\n" + kPrintSecond);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Each file ends with the form feed PRINT sends after it.
  EXPECT_EQ(Printed(),
            "first page\r\n\x0c"
            "second page\r\n\x0c");
  EXPECT_TRUE(std::any_of(r.events.begin(), r.events.end(), [](const std::string& e) {
    return e.starts_with("tsr PRINT 0 ");
  })) << ::testing::PrintToString(r.events);
}

// With nothing attached to LPT1 the driver reports the printer busy; PRINT
// stays resident and keeps the file queued.
TEST_F(PrintTest, WaitsForAPrinterThatIsNotThere) {
  scenario.config().printerFile.clear();
  auto r = Run(std::string(kInstallPrint) + R"(wait 10000
type cls\r
wait 300
type print\r
until "FIRST   .TXT is currently being printed" 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// RingPick and PRINT in either load order. PRINT takes the idle and
// multiplex interrupts RingPick holds too: loaded after RingPick it keeps
// RingPick from unloading, and RingPick keeps working; loaded before, it
// lets RingPick go. Either way PRINT prints afterwards.
struct PrintOrderCase {
  const char* name;
  bool printFirst;
  const char* removal;  // what RINGPICK /U says
  friend void PrintTo(const PrintOrderCase& c, std::ostream* os) { *os << c.name; }
};

class PrintOrderTest : public PrintTest, public ::testing::WithParamInterface<PrintOrderCase> {};

TEST_P(PrintOrderTest, RingPickPopsUpAndPrintKeepsPrinting) {
  const PrintOrderCase& c = GetParam();
  const std::string ringPick = test::kLoadRingPick;
  const std::string popUp = test::kPopUpAndClose;
  std::string script = c.printFirst ? kInstallPrint + ringPick : ringPick + kInstallPrint;
  script += popUp + "type ringpick /u\\r\nuntil \"" + c.removal + "\" 5000\n";
  // Refused, RingPick still pops up.
  if (!c.printFirst) script += popUp;
  script += kPrintSecond;
  auto r = Run(script);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Printed(),
            "first page\r\n\x0c"
            "second page\r\n\x0c");
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintOrderTest,
                         ::testing::Values(PrintOrderCase{"PrintFirstLetsRingPickGo", true,
                                                          "RingPick has been unloaded."},
                                           PrintOrderCase{"PrintAfterKeepsRingPickLoaded", false,
                                                          "Unable to unload RingPick."}),
                         [](const auto& info) { return std::string(info.param.name); });

// RingPick loaded first, then a program left waiting with a phone number on
// the screen; the hotkey pops RingPick up, it offers the number, dials it
// with the built-in modem and goes, and the screen is as it was.
class PopupOverProgramTest : public MsDos2Test {
 protected:
  // `program` leaves the program waiting; `after` carries on with it.
  test::ScenarioResult PopUpOver(const std::string& program, const std::string& after) {
    return Run(R"(type ringpick /ac404\r
until "RingPick 2.0 is loaded" 5000
type cls\r
wait 300
)" + program + R"(wait 500
screen
key ctrl+alt+d
until "Dial: " 5000
expect "555-1234"
key enter
until "handset" 30000
key enter
wait 6000
absent "RingPick"
screen
)" + after);
  }
  // The screens the two "screen" steps printed: before the pop-up and after.
  static void ExpectScreenRestored(const test::ScenarioResult& r) {
    std::vector<std::string> screens;
    for (size_t at = r.output.find("screen 80x25"); at != std::string::npos;
         at = r.output.find("screen 80x25", at + 1)) {
      screens.push_back(r.output.substr(at, r.output.find("\nend", at) - at));
    }
    ASSERT_GE(screens.size(), 2u) << r.output;
    EXPECT_EQ(screens[1], screens[0]);
  }
};

// EDLIN waits inside DOS for its next command line: the pop-up comes
// through the DOS idle interrupt.
TEST_F(PopupOverProgramTest, EdlinAtItsPromptCarriesOnAndSavesItsFile) {
  Copy({"EDLIN.COM"});
  auto r = PopUpOver(R"(type edlin notes.txt\r
until "New file" 5000
type i\r
wait 300
type Call 555-1234 today\r
key ctrl+c
wait 300
type l\r
until "1: Call 555-1234 today" 3000
)",
                     R"(type 1,1rtoday\x1atomorrow\r
until "1: Call 555-1234 tomorrow" 5000
type e\r
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectScreenRestored(r);
  EXPECT_EQ(ReadFile("NOTES.TXT"), "Call 555-1234 tomorrow\r\n\x1a");
}

// MORE waits for its key at "-- More --" with the file as its standard
// input; after the pop-up the key it gets shows the next page.
TEST_F(PopupOverProgramTest, MoresPromptCarriesOnWithTheNextPage) {
  Copy({"MORE.COM"});
  {
    std::ofstream out(scenario.DriveC() / "CALLS.TXT", std::ios::binary);
    out << "Call 555-1234 about the order\r\n";
    for (int i = 2; i <= 40; ++i) out << "entry " << i << "\r\n";
  }
  auto r = PopUpOver(R"(type more < calls.txt\r
until "-- More --" 5000
absent "entry 24"
)",
                     R"(expect "-- More --"
key space
until "entry 40" 5000
expect "entry 24"
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectScreenRestored(r);
  EXPECT_TRUE(HasEvent(r, "exit MORE 0")) << ::testing::PrintToString(r.events);
}

TEST_F(PopupOverProgramTest, DebugsDumpCarriesOn) {
  Copy({"DEBUG.COM"});
  auto r = PopUpOver(R"(type debug\r
until "-" 5000
type e 200 'Call 555-1234 now'\r
wait 300
type d 200 L10\r
until "2D 31 32 33 34 20 6E 6F" 3000
)",
                     R"(type e 300 'ok'\r
wait 300
type d 300 L2\r
until ":0300  6F 6B" 3000
type q\r
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectScreenRestored(r);
}

}  // namespace
}  // namespace pc
