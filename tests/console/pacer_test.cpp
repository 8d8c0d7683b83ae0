#include "console/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "console/pc_host.h"
#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"
#include "pc/machine/errors.h"
#include "support/scenario.h"

namespace pc::console {
namespace {

using Action = std::function<void(HostInput&)>;

// A face whose wall clock moves only while the pacer waits, with input that
// arrives at given wall times.
class FakeIo : public PacerIo {
 public:
  Micros WallUs() override { return wallUs; }
  void Read(HostInput& input) override {
    while (!inputs.empty() && inputs.front().first <= wallUs) {
      auto action = inputs.front().second;
      inputs.pop_front();
      action(input);
    }
  }
  void WaitForInput(int timeoutMs, std::span<const int>) override {
    ++waits;
    Micros until = wallUs + Micros(timeoutMs) * kMicrosPerMs;
    if (!inputs.empty() && inputs.front().first > wallUs)
      until = std::min(until, inputs.front().first);
    wallUs = until;
  }
  void Render(const TextScreen& screen, std::string_view status) override {
    ++frames;
    lastStatus = std::string(status);
    if (onRender) onRender(screen);
  }
  void Beep() override { beepsAt.push_back(wallUs); }

  Micros wallUs = 1000 * kMicrosPerSecond;  // any start will do
  std::deque<std::pair<Micros, Action>> inputs;
  int waits = 0;
  int frames = 0;
  std::string lastStatus;
  std::vector<Micros> beepsAt;
  std::function<void(const TextScreen&)> onRender;
};

// A keyboard that sends a stroke in 2 ms, with a BIOS buffer of `room` keys.
class FakeHost : public PcHost {
 public:
  Scheduler& Clock() override { return clock; }
  void FeedKeys(std::span<const uint8_t> codes) override {
    fed.insert(fed.end(), codes.begin(), codes.end());
    fedAt.push_back(clock.Now());
    if (room > 0) --room;
    busyUntil = clock.Now() + 2 * kMicrosPerMs;
    clock.At(busyUntil, [] {});
  }
  bool KeysIdle() const override { return clock.Now() >= busyUntil; }
  int KeyBufferRoom() const override { return room; }
  uint32_t ToneHz() const override { return toneHz; }
  TextScreen Screen() const override { return screen; }
  Scheduler clock;
  std::vector<uint8_t> fed;
  std::vector<Micros> fedAt;
  int room = 15;
  uint32_t toneHz = 0;
  Micros busyUntil = 0;
  TextScreen screen;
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

Action Press(std::string name) {
  return [name](HostInput& in) { in.Key(KeyCombo{name, 0}); };
}

class PacerTest : public ::testing::Test {
 protected:
  PacerTest() : start(io.wallUs), pacer(io, host, keys) {}

  Micros WallElapsedUs() const { return io.wallUs - start; }
  void InputAt(Micros afterStartUs, Action action) {
    io.inputs.emplace_back(start + afterStartUs, std::move(action));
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
  // The screen did not change: it was handed over once.
  EXPECT_EQ(io.frames, 1);
}

TEST_F(PacerTest, AChangedScreenIsRenderedAtTheNextFrame) {
  pacer.BeforeAdvance(0, 50 * kMicrosPerMs);
  host.screen.cursorColumn = 7;
  pacer.BeforeAdvance(50 * kMicrosPerMs, 100 * kMicrosPerMs);
  EXPECT_EQ(io.frames, 2);
}

TEST_F(PacerTest, SmallStepsAheadRunWithoutWaiting) {
  pacer.BeforeAdvance(0, WallClockPacer::kAheadUs);
  EXPECT_EQ(WallElapsedUs(), 0u);
}

TEST_F(PacerTest, AKeyArrivingWhileWaitingGoesToTheKeyboardAtOnce) {
  InputAt(30 * kMicrosPerMs, Press("x"));

  pacer.BeforeAdvance(0, 500 * kMicrosPerMs);

  // The pacer came back when the key arrived, not at the target.
  EXPECT_EQ(host.fed, (std::vector<uint8_t>{'x', 0}));
  EXPECT_LT(WallElapsedUs(), 40 * kMicrosPerMs);
}

TEST_F(PacerTest, QuitStopsTheMachine) {
  InputAt(5 * kMicrosPerMs, [](HostInput& in) { in.Quit(); });
  EXPECT_THROW(pacer.BeforeAdvance(0, 500 * kMicrosPerMs), MachineStop);
  EXPECT_TRUE(host.fed.empty());
}

TEST_F(PacerTest, TheCoreStatusReachesTheFace) {
  pacer.SetStatusExtra("COM1 pty /dev/pts/9");
  pacer.BeforeAdvance(0, 50 * kMicrosPerMs);
  EXPECT_EQ(io.lastStatus, "COM1 pty /dev/pts/9");
}

TEST_F(PacerTest, KeysWaitForRoomInTheBiosBuffer) {
  host.room = 2;
  host.clock.SetPacer(&pacer);
  InputAt(1 * kMicrosPerMs, [](HostInput& in) { in.Paste("abcd"); });
  host.clock.Advance(50 * kMicrosPerMs);
  EXPECT_EQ(host.fed, (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(pacer.Queue().Size(), 2u);
  // One stroke at a time, each a byte's gap after the keyboard went idle.
  ASSERT_EQ(host.fedAt.size(), 2u);
  EXPECT_GE(host.fedAt[1], host.fedAt[0] + 2 * kMicrosPerMs + KeyQueue::kGapUs);

  host.room = 5;  // the program read its keys
  host.clock.Advance(50 * kMicrosPerMs);
  host.clock.SetPacer(nullptr);
  EXPECT_EQ(host.fed, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST_F(PacerTest, EachToneThatStartsIsOneBeepForTheFace) {
  // A tone, a change of pitch within it, silence, a second tone.
  for (uint32_t hz : {0u, 896u, 896u, 440u, 0u, 0u, 896u}) {
    host.toneHz = hz;
    const Micros now = host.clock.Now();
    pacer.BeforeAdvance(now, now + kMicrosPerMs);
    host.clock.Advance(kMicrosPerMs);
  }
  EXPECT_EQ(io.beepsAt.size(), 2u);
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

// An idle PC in virtual time: the timer ticks as a background event, and the
// CPU halts between events as the BIOS key wait does.
class IdlePacerTest : public PacerTest {
 protected:
  static constexpr Micros kTickUs = 54925;

  IdlePacerTest() {
    host.clock.SetPacer(&pacer);
    ScheduleTick();
  }
  ~IdlePacerTest() override { host.clock.SetPacer(nullptr); }

  void ScheduleTick() {
    host.clock.AtBackground(host.clock.Now() + kTickUs, [this] {
      ++ticks;
      if (onTick) onTick();
      ScheduleTick();
    });
  }
  // Halts until virtual time reaches `until`; returns the waits made.
  int RunHalted(Micros until) {
    const int before = io.waits;
    while (host.clock.Now() < until) host.clock.AdvanceToNextEvent();
    return io.waits - before;
  }

  int ticks = 0;
  std::function<void()> onTick;
};

TEST_F(IdlePacerTest, AQuietHaltedPcWakesTheHostAboutOnceASecond) {
  RunHalted(WallClockPacer::kQuietUs + kMicrosPerSecond);  // settles after the first frame

  const Micros from = host.clock.Now();
  const int waits = RunHalted(from + 30 * kMicrosPerSecond);

  EXPECT_LE(waits, 2 * 30);   // not the 100 a second of waiting tick by tick
  EXPECT_GE(ticks, 18 * 32);  // every tick still ran
  // The clocks kept step: virtual time never ran ahead, and lags the wall
  // clock by no more than the sleep whose burst is still to run.
  const Micros wallUs = WallElapsedUs();
  const Micros virtualUs = host.clock.Now();
  EXPECT_LE(virtualUs, wallUs + WallClockPacer::kAheadUs);
  EXPECT_LE(wallUs, virtualUs + WallClockPacer::kIdleSleepUs);
}

TEST_F(IdlePacerTest, AKeyWakesTheSleepAndArrivesAtOnce) {
  RunHalted(WallClockPacer::kQuietUs + kMicrosPerSecond);
  const Micros keyWall = WallElapsedUs() + 300 * kMicrosPerMs;
  InputAt(keyWall, Press("k"));

  RunHalted(host.clock.Now() + 2 * kMicrosPerSecond);

  ASSERT_EQ(host.fedAt.size(), 1u);
  // It reached the keyboard within a tick of when it was typed.
  EXPECT_GE(host.fedAt[0] + kTickUs, keyWall);
  EXPECT_LE(host.fedAt[0], keyWall + kTickUs);
}

TEST_F(IdlePacerTest, AForegroundEventEndsTheSleepOnTime) {
  RunHalted(WallClockPacer::kQuietUs + kMicrosPerSecond);
  const Micros due = host.clock.Now() + 400 * kMicrosPerMs;
  Micros ranAtWall = 0;
  host.clock.At(due, [&] { ranAtWall = WallElapsedUs(); });

  RunHalted(due + kMicrosPerSecond);

  EXPECT_GE(ranAtWall, due);
  EXPECT_LT(ranAtWall, due + 11 * kMicrosPerMs);
}

TEST_F(IdlePacerTest, TicksThatChangeTheScreenArePacedTickByTick) {
  // A clock on the screen, moved by every tick.
  onTick = [this] { host.screen.cursorColumn = 1 + ticks % 80; };
  RunHalted(WallClockPacer::kQuietUs + kMicrosPerSecond);

  const int waits = RunHalted(host.clock.Now() + 5 * kMicrosPerSecond);
  EXPECT_GE(waits, 5 * 18);
}

TEST_F(IdlePacerTest, ABusyPcIsPacedNormally) {
  RunHalted(WallClockPacer::kQuietUs + kMicrosPerSecond);
  const int before = io.waits;
  const Micros until = host.clock.Now() + kMicrosPerSecond;
  while (host.clock.Now() < until) host.clock.Advance(kMicrosPerMs);  // polling the tick count
  EXPECT_GE(io.waits - before, 50);
}

// The whole PC at the prompt, paced in virtual time by a face whose clock
// moves only while the pacer waits; `pastes` arrive at their wall seconds.
class PasteTest : public ::testing::Test {
 protected:
  void Run(std::vector<std::pair<int, std::string>> pastes, int quitAtSeconds) {
    std::vector<std::pair<Micros, Action>> inputs;
    for (const auto& paste : pastes) {
      inputs.emplace_back(Micros(paste.first) * kMicrosPerSecond,
                          [text = paste.second](HostInput& in) { in.Paste(text); });
    }
    Run(std::move(inputs), quitAtSeconds);
  }
  // Any input, at wall microseconds from the start.
  void Run(std::vector<std::pair<Micros, Action>> inputs, int quitAtSeconds) {
    machine = pc::console::BuildRingPickPc(scenario.config());
    host = std::make_unique<MachineHost>(*machine);
    WallClockPacer pacer(io, *host, keys);
    const Micros start = io.wallUs;
    for (auto& [at, action] : inputs) io.inputs.emplace_back(start + at, std::move(action));
    io.inputs.emplace_back(start + Micros(quitAtSeconds) * kMicrosPerSecond,
                           [](HostInput& in) { in.Quit(); });
    machine->scheduler().SetPacer(&pacer);
    machine->Run();
    machine->scheduler().SetPacer(nullptr);
    leftInQueue = pacer.Queue().Size();
  }
  long Beeps() const {
    const auto events = machine->log().Events();
    return std::count_if(events.begin(), events.end(), [](const std::string& e) {
      return e.starts_with("tone ") && e != "tone off";
    });
  }

  test::Scenario scenario;
  std::unique_ptr<Machine> machine;
  std::unique_ptr<MachineHost> host;
  PcKeyResolver keys;
  FakeIo io;
  size_t leftInQueue = 0;
};

TEST_F(PasteTest, ALineLongerThanTheKeyBufferArrivesWholeWithItsEnter) {
  // 141 letters after "echo ", and the Enter: 147 characters in one paste.
  std::string letters;
  for (int i = 0; i < 141; ++i) letters += static_cast<char>('a' + i % 26);
  Run({{5, "echo " + letters + "\r"}}, 25);

  // DOS took the 127 characters a line holds and beeped at the next; the
  // other 18 went unsent, the Enter still came, and ECHO printed what the
  // line held.
  EXPECT_EQ(Beeps(), 1);
  const TextScreen screen = host->Screen();
  const std::string echoed = letters.substr(0, 127 - 5);
  EXPECT_TRUE(Shows(screen, echoed.substr(0, 80))) << FormatScreen(screen);
  // Rows 1 and 2 are the boot's hint and a blank row; the line wraps onto row 6.
  EXPECT_EQ(RowUtf8(screen, 6), echoed.substr(80)) << FormatScreen(screen);
  EXPECT_EQ(leftInQueue, 0u);
}

TEST_F(PasteTest, ALongPasteBeepsOnceAndLeavesThePcResponsive) {
  // 200 characters and Enter, pasted at 3 s; each refused key would beep
  // for half a second, 36 s in all.
  std::string letters;
  for (int i = 0; i < 195; ++i) letters += static_cast<char>('a' + i % 26);
  // ECHO's output is the one row that starts with the letters' start.
  std::optional<Micros> echoedAt;
  io.onRender = [&](const TextScreen& screen) {
    for (int row = 1; row <= screen.rows && !echoedAt; ++row) {
      if (RowUtf8(screen, row).starts_with(letters.substr(0, 20))) echoedAt = io.wallUs;
    }
  };
  Run({{3, "echo " + letters + "\r"}}, 20);

  // One beep, and within a second of it the line ran.
  EXPECT_EQ(Beeps(), 1);
  ASSERT_EQ(io.beepsAt.size(), 1u);
  ASSERT_TRUE(echoedAt) << FormatScreen(host->Screen());
  EXPECT_LT(*echoedAt - io.beepsAt[0], kMicrosPerSecond);
  EXPECT_NE(io.lastStatus.find("paste: the line was full, 72 characters dropped"),
            std::string::npos)
      << io.lastStatus;
}

// A line pasted while RingPick hangs up waits for the PC to read it. The
// pop-up's closing sound comes while the line still waits, before any of it
// was typed: that is no refusal, and the whole line reaches the prompt.
TEST_F(PasteTest, ALinePastedWhileAPopupEndsArrivesWhole) {
  auto paste = [](std::string text) { return [text](HostInput& in) { in.Paste(text); }; };
  const Micros s = kMicrosPerSecond;
  Run({{1 * s, paste("ringpick\rcls\recho Call 555-1234\r")},
       {6 * s,
        [](HostInput& in) {
          in.Key(KeyCombo{"d", kComboCtrl | kComboAlt});
        }},
       {8 * s, Press("enter")},   // dials the number the scan offers
       {20 * s, Press("enter")},  // at the go-ahead: hang up
       {20 * s + 100 * kMicrosPerMs, paste("echo pasted whole\r")}},
      32);

  const TextScreen screen = host->Screen();
  EXPECT_TRUE(Shows(screen, "C:\\>echo pasted whole")) << FormatScreen(screen);
  EXPECT_TRUE(std::any_of(machine->log().Lines().begin(), machine->log().Lines().end(),
                          [](const std::string& l) { return l.ends_with("com1 dtr 0"); }));
  EXPECT_EQ(io.lastStatus.find("dropped"), std::string::npos) << io.lastStatus;
  bool echoed = false;
  for (int row = 1; row <= screen.rows; ++row) echoed |= RowUtf8(screen, row) == "pasted whole";
  EXPECT_TRUE(echoed) << FormatScreen(screen);
}

TEST_F(PasteTest, KeysThroughAChainOfKeyboardHandlersArriveOnceEach) {
  // RINGPICK reads every scan code before the BIOS does.
  Run({{3, "RINGPICK /AC404 /Krightshiftf1\r"}, {8, "cls\recho Hello, paste!\r"}}, 12);

  const TextScreen screen = host->Screen();
  EXPECT_EQ(RowUtf8(screen, 1), "C:\\>echo Hello, paste!") << FormatScreen(screen);
  EXPECT_EQ(RowUtf8(screen, 2), "Hello, paste!") << FormatScreen(screen);
}

}  // namespace
}  // namespace pc::console
