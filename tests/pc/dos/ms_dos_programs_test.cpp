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
#include <sstream>
#include <string>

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

TEST_F(MsDos2Test, MorePagesALongFileFedThroughStandardInput) {
  Copy({"MORE.COM"});
  {
    std::ofstream out(scenario.DriveC() / "LONG.TXT", std::ios::binary);
    for (int i = 1; i <= 40; ++i) out << "line " << i << "\r\n";
  }
  auto r = Run(R"(type cls\r
type more < long.txt\r
until "-- More --" 5000
expect "line 24"
absent "line 30"
key space
until "line 40" 5000
prompt
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(MsDos2Test, FindAndSortFilterFilesAndPipes) {
  Copy({"FIND.EXE", "SORT.EXE"});
  WriteText("PHONES.TXT", {"pizza 555-9876", "doctor 555-1234", "office 404-555-0000"});
  auto r = Run(R"(type cls\r
type find "555-" phones.txt\r
until "office 404-555-0000" 5000
type sort < phones.txt > sorted.txt\r
wait 2000
type type phones.txt | find "doctor"\r
until "doctor 555-1234" 5000
type type phones.txt | sort\r
until "pizza 555-9876" 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile("SORTED.TXT"), "doctor 555-1234\r\noffice 404-555-0000\r\npizza 555-9876\r\n");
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

TEST_F(MsDos2Test, DebugShowsDumpsUnassemblesAssemblesRunsAndWritesAFile) {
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
type g\r
until "Program terminated normally" 5000
type n hi.com\r
type rcx\r
type 1e\r
type w\r
until "Writing 001E bytes" 3000
type q\r
prompt
type hi\r
until "Debug said hi" 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(fs::file_size(scenario.DriveC() / "HI.COM"), 0x1Eu);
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
until "Press any key to begin recovery" 10000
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
)"},
                      DiskToolCase{"Sys", "SYS.COM", R"(type sys c:\r
until "Invalid drive specification" 10000
)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
