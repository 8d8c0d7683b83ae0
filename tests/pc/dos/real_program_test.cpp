// Real program files from the DOS prompt: .COM images and MZ executables
// assembled from tests/programs, and files that are not programs at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/ringpick_steps.h"
#include "support/scenario.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

bool HasEvent(const test::ScenarioResult& r, std::string_view event) {
  return std::find(r.events.begin(), r.events.end(), event) != r.events.end();
}

class RealProgramTest : public ::testing::Test {
 protected:
  void Copy(const std::string& name) {
    fs::copy_file(fs::path(RINGPICK_TEST_PROGRAMS) / name, scenario.DriveC() / name,
                  fs::copy_options::overwrite_existing);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(scenario.DriveC() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  test::Scenario scenario;
};

struct RunCase {
  const char* name;
  const char* file;
  const char* command;
  const char* shows;
  const char* exitEvent;
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class RunProgramTest : public RealProgramTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunProgramTest, RunsFromThePromptAndEndsAsItShould) {
  const RunCase& c = GetParam();
  // The earlier prompt is still on the screen when the message shows: the
  // wait lets the program's end follow before the script stops.
  Copy(c.file);
  auto r = scenario.Run(std::string("until \"C:\\\\>\"\ntype ") + c.command + "\\r\nuntil \"" +
                        c.shows + "\" 10000\nuntil \"C:\\\\>\" 5000\nwait 500\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, c.exitEvent)) << ::testing::PrintToString(r.events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunProgramTest,
    ::testing::Values(
        RunCase{"Com", "HELLO.COM", "hello", "Hello from machine code", "exit HELLO 0"},
        RunCase{"ExeWithRelocationAndTail", "RELOC.EXE", "reloc one two",
                "Relocated data segment reached: one two", "exit RELOC 7"},
        RunCase{"DivideError", "DIVIDE.COM", "divide", "Divide overflow", "exit DIVIDE 255"},
        RunCase{"InvalidOpcode", "BADOP.COM", "badop", "Invalid opcode at ", "exit BADOP 255"},
        RunCase{"TimerReachesALoopAndHlt", "TICKS.COM", "ticks", "ticks ok", "exit TICKS 0"},
        // Ends of its own code come back to it through its terminate address.
        RunCase{"EndsAtItsTerminateAddress", "RUNNER.COM", "runner",
                "Terminate address reached twice", "exit RUNNER 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealProgramTest, InvalidOpcodeNamesTheInstructionsAddress) {
  Copy("BADOP.COM");
  auto r = scenario.Run("until \"C:\\\\>\"\ntype badop\\r\nuntil \"C:\\\\>\" 5000\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  auto it = std::find_if(r.events.begin(), r.events.end(),
                         [](const std::string& e) { return e.starts_with("invalid opcode at "); });
  ASSERT_NE(it, r.events.end()) << ::testing::PrintToString(r.events);
  // The NOP at 100h, then the two bytes no 80286 knows.
  EXPECT_TRUE(it->find(":0101 in BADOP") != std::string::npos) << *it;
}

struct BadFileCase {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
  const char* shows;
  friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class BadProgramFileTest : public RealProgramTest,
                           public ::testing::WithParamInterface<BadFileCase> {};

// An MZ header whose fields the case fills in: pages, last page bytes,
// relocations, header paragraphs, minimum and maximum allocation.
std::vector<uint8_t> Mz(uint16_t lastPage, uint16_t pages, uint16_t relocations,
                        uint16_t headerParagraphs, uint16_t minAlloc, uint16_t maxAlloc,
                        std::vector<uint8_t> rest = {}) {
  std::vector<uint8_t> b = {'M', 'Z'};
  for (uint16_t w :
       {lastPage, pages, relocations, headerParagraphs, minAlloc, maxAlloc, uint16_t{0},
        uint16_t{0x100}, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0x1C}, uint16_t{0}}) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST_P(BadProgramFileTest, GetsDosItsOwnAnswerAndThePromptComesBack) {
  const BadFileCase& c = GetParam();
  Write(c.file, c.bytes);
  std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
  auto r = scenario.Run("until \"C:\\\\>\"\ntype " + stem + "\\r\nuntil \"" + c.shows +
                        "\" 10000\nuntil \"C:\\\\>\" 5000\ntype ver\\r\nuntil \"Version\" 5000\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A relocation at 0000:FFF0 of a 16-byte image lies outside its memory.
std::vector<uint8_t> RelocationPastTheImage() {
  auto b = Mz(0x30, 1, 1, 2, 0, 0, {0xF0, 0xFF, 0x00, 0x00});
  b.resize(0x20, 0);
  for (int i = 0; i < 16; ++i) b.push_back(0x90);
  return b;
}

// A relocation whose word straddles the end of the program's block: the
// image is one paragraph and the block holds nothing more, so the word at
// 0000:000F would take the block's last byte and the next block's first.
std::vector<uint8_t> RelocationAcrossTheBlocksEnd() {
  auto b = Mz(0x30, 1, 1, 2, 0, 0, {0x0F, 0x00, 0x00, 0x00});
  b.resize(0x20, 0);
  for (int i = 0; i < 16; ++i) b.push_back(0x90);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadProgramFileTest,
    ::testing::Values(BadFileCase{"TruncatedMzHeader",
                                  "CUT.EXE",
                                  {'M', 'Z', 0x10, 0x00, 0x01},
                                  "Invalid program file"},
                      BadFileCase{"RelocationPastTheImage", "FIXUP.EXE", RelocationPastTheImage(),
                                  "Invalid program file"},
                      BadFileCase{"RelocationAcrossTheBlocksEnd", "EDGE.EXE",
                                  RelocationAcrossTheBlocksEnd(), "Invalid program file"},
                      BadFileCase{"ImageLargerThanMemory", "HUGE.EXE",
                                  Mz(0, 1, 0, 2, 0xF000, 0xFFFF, {0, 0, 0, 0}),
                                  "Program too big to fit in memory"},
                      BadFileCase{"ZeroLengthCom", "EMPTY.COM", {}, "C:\\\\>"},
                      // Text as code: 'Hello' decodes as DEC AX, then an
                      // opcode the 80286 does not have.
                      BadFileCase{"TextFileNamedCom",
                                  "NOTES.COM",
                                  {'H', 'e', 'l', 'l', 'o', '\r', '\n'},
                                  "Invalid opcode at "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealProgramTest, CtrlAltDelBringsThePcBackFromARunawayProgram) {
  Copy("SPIN.COM");
  auto r = scenario.Run(R"(until "C:\\>"
type spin\r
until "spinning" 5000
wait 2000
key ctrl+alt+del
wait 3000
until "C:\\>" 10000
absent "spinning"
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "reboot")) << ::testing::PrintToString(r.events);
}

TEST_F(RealProgramTest, AHeadlessRunOfMachineCodeRepeatsExactly) {
  Copy("TICKS.COM");
  Copy("VIDLOOP.COM");
  const char* script = R"(until "C:\\>"
type ticks\r
until "ticks ok" 10000
type vidloop\r
until "Press Q" 5000
wait 777
type q
until "intact" 5000
screen
)";
  auto first = scenario.Run(script);
  auto second = scenario.Run(script);
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(first.output, second.output);
  EXPECT_EQ(first.lines, second.lines) << "the event logs, with their virtual times";
}

// The machine-code TSR and RingPick in either load order. RingPick's
// handlers chain to the resident program's machine code when it came first;
// a TSR loaded after RingPick hooks over it, so RingPick refuses to unload.
// Either way the pop-up works and the TSR still counts afterwards.
enum class LoadOrder { TsrFirst, RingPickFirst };

struct TsrOrderCase {
  const char* name;
  LoadOrder order;
  const char* removal;  // what RINGPICK /U says
  friend void PrintTo(const TsrOrderCase& c, std::ostream* os) { *os << c.name; }
};

class TsrOrderTest : public RealProgramTest, public ::testing::WithParamInterface<TsrOrderCase> {};

TEST_P(TsrOrderTest, RingPickPopsUpAndTheTsrKeepsWorking) {
  const TsrOrderCase& c = GetParam();
  Copy("TSR.COM");
  const std::string tsr = "type tsr\\r\nuntil \"TSR resident on interrupt 16h\" 5000\n";
  const std::string ringPick = test::kLoadRingPick;
  const bool tsrFirst = c.order == LoadOrder::TsrFirst;
  auto r = scenario.Run("until \"C:\\\\>\"\n" + (tsrFirst ? tsr + ringPick : ringPick + tsr) +
                        test::kPopUpAndClose + "type ringpick /u\\r\nuntil \"" + c.removal +
                        "\" 5000\n" + R"(type tsr\r
until "TSR already resident, calls seen: " 5000
absent "calls seen: 0"
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TsrOrderTest,
    ::testing::Values(TsrOrderCase{"TsrFirstOutlivesRingPicksRemoval", LoadOrder::TsrFirst,
                                   "RingPick has been unloaded."},
                      TsrOrderCase{"TsrAfterKeepsRingPickFromUnloading", LoadOrder::RingPickFirst,
                                   "Unable to unload RingPick."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealProgramTest, RingPickPopsUpOverAMachineCodeLoopWhichCarriesOnIntact) {
  Copy("VIDLOOP.COM");
  auto r = scenario.Run(R"(until "C:\\>"
type ringpick /ac404\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type vidloop\r
until "Press Q to stop." 5000
wait 500
key ctrl+alt+d
until "Dial: " 5000
expect "555-1234"
key enter
until "handset" 30000
key enter
wait 3000
absent "Dial: "
expect "Press Q to stop."
type q
until "registers and memory intact" 5000
until "C:\\>" 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exit VIDLOOP 0")) << ::testing::PrintToString(r.events);
}

}  // namespace
}  // namespace pc
