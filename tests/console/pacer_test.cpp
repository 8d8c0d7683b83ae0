#include "console/pacer.h"

#include <gtest/gtest.h>

#include <deque>

#include "pc/machine/errors.h"

namespace pc::console {
namespace {

// A terminal whose wall clock moves only while the pacer waits, with input
// that arrives at given wall times.
class FakeIo : public PacerIo {
 public:
  Micros WallUs() override { return wallUs; }
  std::optional<TermInput> Read() override {
    if (inputs.empty() || inputs.front().first > wallUs) return std::nullopt;
    auto in = inputs.front().second;
    inputs.pop_front();
    return in;
  }
  void WaitForInput(int timeoutMs) override {
    Micros until = wallUs + Micros(timeoutMs) * kMicrosPerMs;
    if (!inputs.empty() && inputs.front().first > wallUs)
      until = std::min(until, inputs.front().first);
    wallUs = until;
  }
  void Render(const TextScreen&, std::string_view status) override {
    ++frames;
    lastStatus = std::string(status);
  }

  Micros wallUs = 1000 * kMicrosPerSecond;  // any start will do
  std::deque<std::pair<Micros, TermInput>> inputs;
  int frames = 0;
  std::string lastStatus;
};

class FakeHost : public PcHost {
 public:
  Scheduler& Clock() override { return clock; }
  void FeedKeys(std::span<const uint8_t> codes) override {
    fed.insert(fed.end(), codes.begin(), codes.end());
  }
  bool KeysIdle() const override { return true; }
  TextScreen Screen() const override { return {}; }
  Scheduler clock;
  std::vector<uint8_t> fed;
};

class FirstLetterKeys : public KeyResolver {
 public:
  std::optional<std::vector<uint8_t>> Combo(const KeyCombo& combo) const override {
    return std::vector<uint8_t>{static_cast<uint8_t>(combo.name[0]), combo.modifiers};
  }
  std::optional<std::vector<uint8_t>> Char(uint8_t c) const override {
    return std::vector<uint8_t>{c};
  }
};

class PacerTest : public ::testing::Test {
 protected:
  PacerTest() : start(io.wallUs), pacer(io, host, keys, KeyDecoder{}) {}

  Micros WallElapsedUs() const { return io.wallUs - start; }
  void InputAt(Micros afterStartUs, TermInput in) {
    io.inputs.emplace_back(start + afterStartUs, in);
  }

  FakeIo io;
  FakeHost host;
  FirstLetterKeys keys;
  Micros start;
  WallClockPacer pacer;
};

TEST_F(PacerTest, WaitsUntilTheWallClockCatchesUpWithVirtualTime) {
  pacer.BeforeAdvance(0, 100 * kMicrosPerMs);

  EXPECT_GE(WallElapsedUs(), 100 * kMicrosPerMs);
  EXPECT_LT(WallElapsedUs(), 111 * kMicrosPerMs);
  // About 30 frames a second while it waited.
  EXPECT_GE(io.frames, 3);
  EXPECT_LE(io.frames, 5);
}

TEST_F(PacerTest, SmallStepsAheadRunWithoutWaiting) {
  pacer.BeforeAdvance(0, WallClockPacer::kAheadUs);
  EXPECT_EQ(WallElapsedUs(), 0u);
}

TEST_F(PacerTest, AKeyArrivingWhileWaitingGoesToTheKeyboardAtOnce) {
  InputAt(30 * kMicrosPerMs, TermInput::Char('x'));

  pacer.BeforeAdvance(0, 500 * kMicrosPerMs);

  // The pacer came back when the key arrived, not at the target.
  EXPECT_EQ(host.fed, (std::vector<uint8_t>{'x', 0}));
  EXPECT_LT(WallElapsedUs(), 40 * kMicrosPerMs);
}

TEST_F(PacerTest, ALoneEscIsDeliveredAfterItsWait) {
  InputAt(10 * kMicrosPerMs, TermInput::Char(0x1B));

  pacer.BeforeAdvance(0, 500 * kMicrosPerMs);

  EXPECT_EQ(host.fed, (std::vector<uint8_t>{'e', 0}));  // "esc"
  EXPECT_GE(WallElapsedUs(), 10 * kMicrosPerMs + WallClockPacer::kEscapeWaitUs);
}

TEST_F(PacerTest, CtrlBracketQStopsTheMachine) {
  InputAt(5 * kMicrosPerMs, TermInput::Char(0x1D));
  InputAt(6 * kMicrosPerMs, TermInput::Char('q'));
  EXPECT_THROW(pacer.BeforeAdvance(0, 500 * kMicrosPerMs), MachineStop);
  EXPECT_NE(io.lastStatus.find("q: leave"), std::string::npos) << io.lastStatus;
  EXPECT_TRUE(host.fed.empty());
}

TEST_F(PacerTest, ARebootStartsThePacingAfresh) {
  pacer.BeforeAdvance(0, 2 * kMicrosPerSecond);
  pacer.BeforeAdvance(2 * kMicrosPerSecond, 2 * kMicrosPerSecond + 10);
  ASSERT_GE(WallElapsedUs(), 2 * kMicrosPerSecond);

  // Virtual time begins at 0 again: the pacer waits 50 ms, not zero.
  const Micros before = io.wallUs;
  pacer.BeforeAdvance(0, 50 * kMicrosPerMs);
  EXPECT_GE(io.wallUs - before, 50 * kMicrosPerMs);
  EXPECT_LT(io.wallUs - before, 61 * kMicrosPerMs);
}

TEST_F(PacerTest, VirtualTimeBeforeTheLastRebaseNeverWaitsForever) {
  io.wallUs += 5 * kMicrosPerSecond;
  pacer.BeforeAdvance(0, 3 * kMicrosPerSecond);  // rebased at 3 s after the lag
  // Then a reboot whose first step lies before the rebase point.
  const Micros before = io.wallUs;
  pacer.BeforeAdvance(0, 20 * kMicrosPerMs);
  EXPECT_LT(io.wallUs - before, 31 * kMicrosPerMs);
}

TEST_F(PacerTest, AHostFarBehindLetsGoOfTheLostTime) {
  io.wallUs += 5 * kMicrosPerSecond;  // the process was stopped for a while
  pacer.BeforeAdvance(0, 10 * kMicrosPerMs);
  // Virtual time is not raced forward for five seconds: the next step waits.
  const Micros before = io.wallUs;
  pacer.BeforeAdvance(10 * kMicrosPerMs, 60 * kMicrosPerMs);
  EXPECT_GE(io.wallUs - before, 50 * kMicrosPerMs);
}

}  // namespace
}  // namespace pc::console
