#include "console/script_runner.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <sstream>

#include "pc/machine/errors.h"

namespace pc::console {
namespace {

// A stand-in machine: an 80x25 screen, and a keyboard that takes one scan code
// a millisecond and echoes printable codes at the cursor, as a prompt would.
class FakePc : public PcHost {
 public:
  FakePc() { screen.cells.assign(80 * 25, 0x0720); }

  Scheduler& Clock() override { return clock; }
  void FeedKeys(std::span<const uint8_t> codes) override {
    pending.insert(pending.end(), codes.begin(), codes.end());
    clock.In(kMicrosPerMs, [this] { Deliver(); });
  }
  bool KeysIdle() const override { return pending.empty(); }
  int KeyBufferRoom() const override {
    return bufferKeys == 0 ? std::numeric_limits<int>::max()
                           : bufferKeys - static_cast<int>(buffered.size());
  }
  TextScreen Screen() const override { return screen; }

  // The program begins to read its key buffer, and reads every key from now on.
  void StartReading() {
    reading = true;
    for (uint8_t c : buffered) Echo(c);
    buffered.clear();
  }

  void Write(int row, int column, std::string_view text, uint8_t attribute = 0x07) {
    for (char c : text) {
      screen.cells[(row - 1) * 80 + (column++ - 1)] =
          static_cast<uint16_t>(static_cast<uint8_t>(c) | attribute << 8);
    }
  }

  Scheduler clock;
  TextScreen screen;
  std::deque<uint8_t> pending;
  int echoColumn = 1;
  // A key buffer of this many keys (0: none) that a program not yet reading
  // fills; a key that finds it full is lost, as a BIOS loses it.
  int bufferKeys = 0;
  bool reading = true;
  std::deque<uint8_t> buffered;

 private:
  void Deliver() {
    const uint8_t c = pending.front();
    pending.pop_front();
    if (reading) {
      Echo(c);
    } else if (static_cast<int>(buffered.size()) < bufferKeys) {
      buffered.push_back(c);
    }
    if (!pending.empty()) clock.In(kMicrosPerMs, [this] { Deliver(); });
  }
  void Echo(uint8_t c) {
    if (c >= 0x20) Write(1, echoColumn++, std::string(1, static_cast<char>(c)));
  }
};

// Each typed character becomes itself as its only "scan code".
class EchoKeys : public KeyResolver {
 public:
  std::optional<std::vector<uint8_t>> Combo(const KeyCombo& combo) const override {
    return std::vector<uint8_t>(combo.name.begin(), combo.name.end());
  }
  std::optional<std::vector<uint8_t>> Char(uint8_t c) const override {
    return std::vector<uint8_t>{c};
  }
};

class ScriptRunnerTest : public ::testing::Test {
 protected:
  // Runs the script until the runner stops the fake machine.
  int Run(std::string_view text) {
    auto script = ParseScript(text);
    EXPECT_TRUE(script.ok()) << script.error;
    EXPECT_TRUE(ResolveKeys(script, EchoKeys{}));
    runner = std::make_unique<ScriptRunner>(pc, script.steps, out);
    runner->PowerOn();
    try {
      while (pc.clock.AdvanceToNextEvent()) {
      }
    } catch (const MachineStop& stop) {
      EXPECT_TRUE(runner->Finished());
      return stop.ExitCode();
    }
    ADD_FAILURE() << "the runner never stopped the machine";
    return -1;
  }

  FakePc pc;
  std::ostringstream out;
  std::unique_ptr<ScriptRunner> runner;
};

TEST_F(ScriptRunnerTest, UntilLetsTimePassUntilTheTextShows) {
  pc.clock.At(120 * kMicrosPerMs, [this] { pc.Write(3, 1, "C:\\>"); });

  EXPECT_EQ(Run("until \"C:\\\\>\" 1000\nexpect C:\\>\nabsent \"Bad command\""), 0);

  // The check polls every few virtual milliseconds: it passed soon after 120 ms.
  EXPECT_GE(pc.clock.Now(), 120 * kMicrosPerMs);
  EXPECT_LE(pc.clock.Now(), 120 * kMicrosPerMs + ScriptRunner::kPollUs);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ScriptRunnerTest, ScreenAndAttrPrintInTheirFormats) {
  pc.Write(2, 3, "Hi \xC9\xCD ", 0x1F);
  pc.screen.cursorRow = 2;
  pc.screen.cursorColumn = 9;

  EXPECT_EQ(Run("screen\nattr 2 3 3"), 0);

  std::string expected = "screen 80x25 cursor 2,9 mode 03h\n\n  Hi \u2554\u2550\n";
  for (int r = 3; r <= 25; ++r) expected += "\n";
  expected += "end\n1F 1F 1F\n";
  EXPECT_EQ(out.str(), expected);
}

TEST_F(ScriptRunnerTest, TypedKeysAreTakenBeforeTheNextStep) {
  EXPECT_EQ(Run("type dir\nexpect-row 1 \"dir\""), 0);
  EXPECT_TRUE(pc.KeysIdle());
}

// A program busy for half a second reads nothing: the typed keys wait for
// room in its buffer of three instead of overflowing it, and all arrive, in
// order, once it reads.
TEST_F(ScriptRunnerTest, TypedKeysWaitForRoomInTheKeyBuffer) {
  pc.bufferKeys = 3;
  pc.reading = false;
  pc.clock.At(500 * kMicrosPerMs, [this] { pc.StartReading(); });
  EXPECT_EQ(Run("type abcdefgh\nexpect-row 1 \"abcdefgh\""), 0) << out.str();
  EXPECT_GE(pc.clock.Now(), 500 * kMicrosPerMs);
}

struct FailCase {
  const char* name;
  const char* script;
  const char* report;  // the first line of the output
  Micros endsAtUs;     // the virtual time when the machine stopped
};

class ScriptRunnerFailure : public ScriptRunnerTest,
                            public ::testing::WithParamInterface<FailCase> {};

TEST_P(ScriptRunnerFailure, StopsWithExitCodeOneAndReportsLineCheckAndScreen) {
  pc.Write(1, 1, "READY");

  EXPECT_EQ(Run(GetParam().script), 1);

  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, text.find('\n')), GetParam().report);
  EXPECT_NE(text.find("screen 80x25 cursor 1,1 mode 03h\nREADY\n"), std::string::npos) << text;
  EXPECT_EQ(pc.clock.Now(), GetParam().endsAtUs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptRunnerFailure,
    ::testing::Values(FailCase{"UntilTimesOut", "wait 10\nuntil \"C:\\\\>\" 50",
                               "line 2: until \"C:\\\\>\" 50: not shown within 50 ms",
                               60 * kMicrosPerMs},
                      FailCase{"Expect", "# first\nexpect \"STEADY\"",
                               "line 2: expect \"STEADY\": not on the screen", 0},
                      FailCase{"Absent", "absent READY", "line 1: absent READY: on the screen", 0},
                      FailCase{"ExpectRowElsewhere", "expect-row 2 READY",
                               "line 1: expect-row 2 READY: not in row 2", 0},
                      FailCase{"ExpectRowBelowTheScreen", "expect-row 26 READY",
                               "line 1: expect-row 26 READY: the screen has 25 rows", 0},
                      FailCase{"AttrPastTheEnd", "attr 25 80 2",
                               "line 1: attr 25 80 2: outside the 80x25 screen", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, QuitEndsTheScriptBeforeLaterChecks) {
  EXPECT_EQ(Run("wait 5\nquit\nexpect \"never there\""), 0);
  EXPECT_EQ(pc.clock.Now(), 5 * kMicrosPerMs);
}

TEST_F(ScriptRunnerTest, AfterARebootFedKeysAreNotTypedAgain) {
  auto script = ParseScript("key r\nwait 20\nexpect-row 1 \"r\"");
  ASSERT_TRUE(ResolveKeys(script, EchoKeys{}));
  ScriptRunner r(pc, script.steps, out);
  r.PowerOn();
  pc.clock.AdvanceToNextEvent();  // the key goes to the keyboard
  // Ctrl+Alt+Del would do this: every event is gone and the board powers on.
  pc.clock.Reset();
  pc.pending.clear();
  pc.Write(1, 1, "r");
  r.PowerOn();

  int code = -1;
  try {
    while (pc.clock.AdvanceToNextEvent()) {
    }
  } catch (const MachineStop& stop) {
    code = stop.ExitCode();
  }
  EXPECT_EQ(code, 0) << out.str();
  EXPECT_EQ(RowBytes(pc.screen, 1).substr(0, 2), "r ");  // typed once, not twice
}

TEST_F(ScriptRunnerTest, AMachineThatStopsBeforeTheEndFailsTheScript) {
  auto script = ParseScript("wait 5\nexpect x");
  ScriptRunner r(pc, script.steps, out);
  r.ReportStoppedEarly();
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "line 1: wait 5: the machine stopped before this step");
}

}  // namespace
}  // namespace pc::console
