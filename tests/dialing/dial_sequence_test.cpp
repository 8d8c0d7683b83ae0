// Dial-sequence scenarios: PopupCycle driven from a test program on the
// standard PC, with the built-in modem (or nothing) on COM1, checked on the
// screen and in the event log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialing/popup_cycle.h"
#include "dialing/serial_driver.h"
#include "popup/popup_fixture.h"
#include "popup/scan_mode.h"

namespace ringpick::testing {
namespace {

namespace text = dial_text;

// A PC whose COM1 is wired to `com1`, with a phone network table when one is
// given, running one pop-up over a screen without numbers.
class DialScenario {
 public:
  explicit DialScenario(std::string com1 = "modem", std::string table = "")
      : tablePath_(WriteTable(table)), h(Options(com1, tablePath_)) {
    h.screen = {"Nothing to dial on this screen."};
  }
  ~DialScenario() {
    if (!tablePath_.empty()) std::filesystem::remove(tablePath_);
  }

  void Run() {
    h.Run([](Context& ctx) {
      InitSerialDriver(ctx.runtime);
      InitDialState(ctx);
      PopupCycle(ctx);
    });
  }

  // The bytes sent on COM1, in order.
  std::string Sent() const {
    std::string out;
    for (auto& [at, ev] : h.Events("com1 tx ")) {
      out += static_cast<char>(std::stoi(ev.substr(8), nullptr, 16));
    }
    return out;
  }
  size_t Count(const std::string& event) const {
    size_t n = 0;
    for (auto& [at, ev] : h.Events(event)) n += ev == event;
    return n;
  }
  // When `event` first happened, in ms from the start of the pop-up.
  double FirstMs(const std::string& event) const {
    for (auto& [at, ev] : h.Events(event)) {
      if (ev == event) return double(at - h.bodyStartUs()) / 1000.0;
    }
    return -1;
  }
  bool ShownAt(size_t look, std::string_view s) const { return h.look(look).Shows(s); }

  // A look every 100 ms for `ms` after the previous step.
  void LookEvery100Ms(int ms) {
    for (int t = 0; t < ms; t += 100) h.Look(100);
  }
  // When a look first showed `text`, in ms from the start of the pop-up; -1
  // when none did.
  double FirstShownMs(std::string_view text) const {
    for (const ScreenShot& look : h.looks()) {
      if (look.Shows(text)) return double(look.takenUs - h.bodyStartUs()) / 1000.0;
    }
    return -1;
  }
  // When the bytes received on COM1 first ended in `text`, in ms from the
  // start of the pop-up; -1 when they never did.
  double ReceivedMs(const std::string& text) const {
    std::string got;
    for (auto& [at, ev] : h.Events("com1 rx ")) {
      got += static_cast<char>(std::stoi(ev.substr(8), nullptr, 16));
      if (got.ends_with(text)) return double(at - h.bodyStartUs()) / 1000.0;
    }
    return -1;
  }

  std::filesystem::path tablePath_;
  PopupHarness h;

 private:
  static std::filesystem::path WriteTable(const std::string& table) {
    if (table.empty()) return {};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    auto path = std::filesystem::temp_directory_path() /
                ("ringpick-network-" + std::to_string(::getpid()) + "-" + name + ".txt");
    std::ofstream(path) << table;
    return path;
  }
  static PopupHarness::Options Options(const std::string& com1,
                                       const std::filesystem::path& table) {
    PopupHarness::Options o;
    o.com1 = table.empty() ? com1 : com1 + "," + table.string();
    return o;
  }
};

// Manual entry of 555-1212 a second into the pop-up.
void DialByHand(PopupHarness& h) {
  h.Type("555-1212", 1000);
  h.Press("enter");
}

TEST(DialSequenceTest, GoAheadThenEnterHangsUpAndExits) {
  DialScenario s;
  DialByHand(s.h);
  s.h.Look(10000);
  s.h.Press("enter", 1000);
  s.h.Look(1200);
  s.h.Look(1400);
  s.Run();

  ASSERT_EQ(s.h.looks().size(), 3u);
  EXPECT_TRUE(s.ShownAt(0, text::kGoAhead)) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(0, "<Space> Redials number \xFE <\x18> New number")) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(1, text::kHangingUp)) << s.h.look(1).Dump();
  EXPECT_TRUE(s.ShownAt(2, text::kExiting)) << s.h.look(2).Dump();
  EXPECT_EQ(s.Sent(), "ATV1\rATQ0\rATT\rATD555-1212\r");
  EXPECT_EQ(s.Count("com1 dtr 0"), 2u);  // the hang-up, then the end of the pop-up
  EXPECT_EQ(s.Count("tone 650"), 3u);    // begin, go-ahead, end
  EXPECT_TRUE(s.h.after().SameCells(s.h.before())) << s.h.after().Dump();
}

TEST(DialSequenceTest, SpaceRedialsWithoutPreparingTheModem) {
  DialScenario s;
  DialByHand(s.h);
  s.h.Press(" ", 11000);
  s.h.Look(2500);  // hung up (1.5 s), dialing again
  s.h.Press("esc", 500);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, "Dialing 555-1212 . . .")) << s.h.look(0).Dump();
  EXPECT_EQ(s.Sent(), "ATV1\rATQ0\rATT\rATD555-1212\rATD555-1212\r");
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

TEST(DialSequenceTest, UpArrowAfterTheHangUpOpensAnEmptyManualEntry) {
  DialScenario s;
  DialByHand(s.h);
  s.h.Press("up", 11000);
  s.h.Look(3000);  // hung up, the number field open again
  s.h.Press("esc", 100);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, "Type a number \xFE <Enter> Dial")) << s.h.look(0).Dump();
  EXPECT_FALSE(s.ShownAt(0, "555-1212")) << s.h.look(0).Dump();
  EXPECT_EQ(s.Sent(), "ATV1\rATQ0\rATT\rATD555-1212\r");
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

// After the hang-up, Down scans the screen again: the number on it is offered
// once more, where Up would open an empty field.
TEST(DialSequenceTest, DownArrowAfterTheHangUpScansTheScreenAgain) {
  DialScenario s;
  s.h.screen = {"Call 555-1234 about the order."};
  s.h.Press("enter", 1000);  // the number the scan offers
  s.h.Press("down", 11000);
  s.h.Look(3000);         // hung up, the scan's offer again
  s.h.Press("esc", 100);  // stops the scan, then leaves the empty field
  s.h.Press("esc", 100);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, kScanHelp)) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(0, "555-1234")) << s.h.look(0).Dump();
  EXPECT_EQ(s.Sent(), "ATV1\rATQ0\rATT\rATD555-1234\r");
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

// A key typed right behind the one that ends the sequence was typed while
// the pop-up was busy hanging up: it is left for the program below, not
// dropped.
TEST(DialSequenceTest, AKeyTypedBehindTheLastOneIsLeftForTheProgram) {
  DialScenario s;
  DialByHand(s.h);
  s.h.Press("enter", 11000);
  s.h.Press("x", 0);
  uint8_t keyLeft = 0;
  s.h.Run([&](Context& ctx) {
    InitSerialDriver(ctx.runtime);
    InitDialState(ctx);
    PopupCycle(ctx);
    if (ctx.screen.KeyWaiting()) keyLeft = ctx.screen.NextKey();
  });

  EXPECT_EQ(s.Sent(), "ATV1\rATQ0\rATT\rATD555-1212\r");
  EXPECT_EQ(s.Count("tone 650"), 3u);  // begin, go-ahead, end
  EXPECT_EQ(keyLeft, 'x');
}

// How the sequence ends: Esc while the modem is prepared sends no dial
// command, Esc while it dials stops the call; neither says " Exiting . . .",
// which only the key after a hang-up brings.
struct EndingCase {
  const char* name;
  const char* key;
  int keyAfterMs;     // after the Enter that dials
  const char* sent;   // on COM1
  bool exitingShown;  // " Exiting . . ."
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class DialSequenceEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(DialSequenceEnding, SaysExitingOnlyAfterAHangUp) {
  const EndingCase& c = GetParam();
  DialScenario s;
  DialByHand(s.h);
  s.h.Press(c.key, c.keyAfterMs);
  s.LookEvery100Ms(4000);
  s.Run();

  EXPECT_EQ(s.Sent(), c.sent);
  EXPECT_EQ(s.FirstShownMs(text::kExiting) >= 0, c.exitingShown);
  EXPECT_EQ(s.FirstShownMs(text::kHangingUp) >= 0, c.exitingShown);
  EXPECT_TRUE(s.h.after().SameCells(s.h.before())) << s.h.after().Dump();
}

INSTANTIATE_TEST_SUITE_P(Keys, DialSequenceEnding,
                         ::testing::Values(EndingCase{"EscWhilePreparing", "esc", 1000,
                                                      "ATV1\rATQ0\rATT\r", false},
                                           EndingCase{"EscWhileDialling", "esc", 4000,
                                                      "ATV1\rATQ0\rATT\rATD555-1212\r", false},
                                           EndingCase{"EnterAfterTheGoAhead", "enter", 11000,
                                                      "ATV1\rATQ0\rATT\rATD555-1212\r", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Dialled at about 4.5 s into the pop-up (the field, then three seconds of
// preparation), the go-ahead at about 10 s, then a watch pass a second.
TEST(DialSequenceTest, BusyAnsweredYesRedialsOverTheOpenPortThenNoHangsUp) {
  DialScenario s("modem", "5551212 busy\n");
  DialByHand(s.h);
  s.h.Look(11000);
  s.h.Press("y", 100);
  s.h.Look(12000);
  s.h.Press("n", 100);
  s.h.Look(600);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, "555-1212 is busy.  Try again?  (Y/N):")) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(1, "555-1212 is busy.  Try again?")) << s.h.look(1).Dump();
  EXPECT_TRUE(s.ShownAt(2, text::kHangingUp)) << s.h.look(2).Dump();
  EXPECT_EQ(s.Sent(), "ATV1\rATQ0\rATT\rATD555-1212\rATD555-1212\r");
  EXPECT_EQ(s.Count("com1 dtr 0"), 2u);  // no hang-up between the two dials
}

TEST(DialSequenceTest, BusyAnsweredNoGoesThroughHangUpAndExit) {
  DialScenario s("modem", "* busy\n");
  DialByHand(s.h);
  s.h.Look(11000);
  s.h.Press("n", 100);
  s.h.Look(600);
  s.h.Look(1500);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, "is busy.  Try again?")) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(1, text::kHangingUp)) << s.h.look(1).Dump();
  EXPECT_TRUE(s.ShownAt(2, text::kExiting)) << s.h.look(2).Dump();
  EXPECT_EQ(s.Count("com1 modem dial 5551212"), 1u);
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

TEST(DialSequenceTest, NoCarrierAsksToCallAgain) {
  // A person answers; with no carrier the modem gives up after S7 (50 s).
  DialScenario s("modem", "5551212 answer 2\n");
  DialByHand(s.h);
  s.h.Look(58000);
  s.h.Press("n", 100);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, text::kDisconnected)) << s.h.look(0).Dump();
  EXPECT_EQ(s.Count("com1 modem dial 5551212"), 1u);
}

// Every reply line that ends the watch is seen in the first pass after the
// modem sent it, whatever the modem sent before it; a modem that gave up
// shows its reason for three seconds before the question.
struct EndOfWatchCase {
  const char* name;
  std::string table;
  std::string line;        // the modem's reply line
  std::string_view shown;  // what the first pass after it shows
  std::string_view then;   // the question after the reason, if any
  int lookForMs;           // after the Enter that dials
};

void PrintTo(const EndOfWatchCase& c, std::ostream* os) {
  *os << c.name;
}

class DialSequenceEndOfWatch : public ::testing::TestWithParam<EndOfWatchCase> {};

TEST_P(DialSequenceEndOfWatch, IsShownInTheFirstPassAfterTheLine) {
  const EndOfWatchCase& c = GetParam();
  DialScenario s("modem", c.table);
  DialByHand(s.h);
  s.LookEvery100Ms(c.lookForMs);
  s.h.Press("n", 100);
  s.h.Look(600);
  s.h.Look(1500);
  s.Run();

  // The watch starts with the go-ahead; a line that came before it is seen
  // in the watch's first pass.
  const double watchMs = s.FirstShownMs(text::kGoAhead);
  const double lineMs = s.ReceivedMs(c.line + "\r\n");
  const double shownMs = s.FirstShownMs(c.shown);
  ASSERT_GT(watchMs, 0);
  ASSERT_GT(lineMs, 0);
  ASSERT_GT(shownMs, std::max(lineMs, watchMs)) << s.h.looks().back().Dump();
  // One pass: its pause, after the go-ahead's signal, and a look's 100 ms.
  EXPECT_LE(shownMs - std::max(lineMs, watchMs), 1500);
  if (!c.then.empty()) {
    const double questionMs = s.FirstShownMs(c.then);
    EXPECT_GE(questionMs - shownMs, 3000);
    EXPECT_LE(questionMs - shownMs, 3200);
    EXPECT_FALSE(s.h.looks().back().Shows(c.shown)) << s.h.looks().back().Dump();
  }
  EXPECT_TRUE(s.ShownAt(s.h.looks().size() - 2, text::kHangingUp));
  EXPECT_TRUE(s.ShownAt(s.h.looks().size() - 1, text::kExiting));
  EXPECT_EQ(s.Count("com1 modem dial 5551212"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DialSequenceEndOfWatch,
    ::testing::Values(EndOfWatchCase{"Busy", "5551212 busy\n", "BUSY", " is busy.  Try again?", "",
                                     12000},
                      EndOfWatchCase{"NoDialTone", "5551212 nodialtone\n", "NO DIALTONE",
                                     text::kNoDialTone, text::kDisconnected, 14000},
                      EndOfWatchCase{"NoAnswer", "5551212 ring\n", "NO ANSWER", text::kNoCarrier,
                                     text::kDisconnected, 62000},
                      EndOfWatchCase{"NoCarrier", "5551212 answer 2\n", "NO CARRIER",
                                     text::kDisconnected, "", 59000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialSequenceTest, ModemSilentAfterTheDialLeavesOnlyTheAutomaticExit) {
  // Its echo of the preparation commands is what the first-reply reader
  // takes ("AT", read as 0), so the go-ahead shows; nothing else comes.
  DialScenario s("modem", "* silent\n");
  s.h.settings = [](DialerSettings& st) { st.waitPeriod = 20; };
  DialByHand(s.h);
  s.h.Look(10000);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, text::kGoAhead)) << s.h.look(0).Dump();
  double dialMs = s.FirstMs("com1 modem dial 5551212");
  double hangUpMs = s.FirstMs("com1 dtr 0");
  EXPECT_GT(hangUpMs - dialMs, 20000);
  EXPECT_LT(hangUpMs - dialMs, 23500);
}

TEST(DialSequenceTest, NothingAttachedIsAModemNotResponding) {
  DialScenario s("none");
  DialByHand(s.h);
  s.h.Look(2000);  // preparing
  s.h.Look(3000);  // dialing
  s.h.Look(6000);  // not responding
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, text::kPreparing)) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(1, "Dialing 555-1212 . . .")) << s.h.look(1).Dump();
  EXPECT_TRUE(s.ShownAt(2, text::kNotResponding)) << s.h.look(2).Dump();
  EXPECT_EQ(s.Count("tone 150"), 1u);    // the error signal
  EXPECT_EQ(s.Count("com1 dtr 0"), 1u);  // no hang-up, only the close at the end
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

TEST(DialSequenceTest, Port5GivesTheTwoSetupMessages) {
  DialScenario s;
  s.h.settings = [](DialerSettings& st) { st.port = 5; };
  s.h.Look(1000);
  s.h.Look(2000);
  s.Run();

  EXPECT_TRUE(s.ShownAt(0, text::kSetupError)) << s.h.look(0).Dump();
  EXPECT_TRUE(s.ShownAt(1, text::kUnload)) << s.h.look(1).Dump();
  EXPECT_EQ(s.Sent(), "");
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

TEST(DialSequenceTest, AutomaticExitAfterTheWaitPeriod) {
  DialScenario s;
  s.h.settings = [](DialerSettings& st) { st.waitPeriod = 30; };
  DialByHand(s.h);
  s.Run();

  double dialMs = s.FirstMs("com1 modem dial 5551212");
  double hangUpMs = s.FirstMs("com1 dtr 0");
  // The check runs once a pass, so the exit comes within about a second.
  EXPECT_GT(hangUpMs - dialMs, 30000);
  EXPECT_LT(hangUpMs - dialMs, 33500);
  EXPECT_TRUE(s.h.after().SameCells(s.h.before()));
}

TEST(DialSequenceTest, EscInManualEntrySendsNothing) {
  DialScenario s;
  s.h.Press("esc", 1000);
  s.Run();
  EXPECT_EQ(s.Sent(), "");
  EXPECT_EQ(s.Count("tone 650"), 2u);
}

TEST(DialSequenceTest, GraphicsScreenOnlySoundsTheRefusal) {
  DialScenario s;
  s.h.Run([](Context& ctx) {
    InitSerialDriver(ctx.runtime);
    ctx.cpu().r.ax = 0x0013;  // 320x200 graphics
    ctx.cpu().Int(0x10);
    PopupCycle(ctx);
  });
  EXPECT_EQ(s.Count("tone 350"), 1u);
  EXPECT_EQ(s.Count("tone 200"), 1u);
  EXPECT_EQ(s.Count("com1 dtr 1"), 0u);  // the port was not opened
}

TEST(AutomaticExitTest, CarriesAcrossMidnight) {
  EXPECT_FALSE(AutomaticExitDue(86390, 86380, 60));
  EXPECT_FALSE(AutomaticExitDue(40, 86380, 60));  // 60 s after the dial: not more
  EXPECT_TRUE(AutomaticExitDue(41, 86380, 60));
  EXPECT_TRUE(AutomaticExitDue(1000, 900, 60));
  EXPECT_FALSE(AutomaticExitDue(960, 900, 60));
}

}  // namespace
}  // namespace ringpick::testing
