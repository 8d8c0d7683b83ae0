// Keys around a pop-up, as a user at the DOS prompt presses them: Ctrl+Break
// does nothing while RingPick prepares, dials, watches or ends, and keys
// typed while RingPick is busy and not reading the keyboard reach the
// program below in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/scenario.h"

namespace ringpick {
namespace {

// The rows of the last screen a script printed.
std::string LastScreen(const std::string& output) {
  const size_t at = output.rfind("screen ");
  return at == std::string::npos ? "" : output.substr(at);
}

// RingPick loaded, popped up over a number and dialling it.
constexpr std::string_view kDialTheScreensNumber = R"(until "C:\\>"
type ringpick /ac404\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type echo Call 555-1234\r
wait 500
key ctrl+alt+d
until "Dial: " 5000
key enter
)";

// After the dial: the go-ahead, a hang-up with Enter and the end; then a
// command at the prompt. `@n` stands after each of the four moments a key
// can come in: while the modem is prepared, while it dials, while the line
// is watched, while " Exiting . . ." shows.
constexpr std::string_view kSession = R"(until "Preparing the modem" 5000
@0
until "Dialing 555-1234" 10000
@1
until "Pick up the handset" 15000
@2
wait 1500
key enter
until "Exiting" 5000
@3
wait 3000
type echo after\r
wait 1000
screen
)";

// The session with `extra` after mark `mark` (-1: none) and a 100 ms wait
// after every mark.
std::string Session(int mark, std::string_view extra) {
  std::string out(kDialTheScreensNumber);
  std::istringstream in{std::string(kSession)};
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@")) {
      out += "wait 100\n";
      if (std::stoi(line.substr(1)) == mark) out += std::string(extra);
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// What the pop-up did on the line and the speaker, with its virtual times.
struct Happening {
  long long us;
  std::string event;
};

std::vector<Happening> LineAndSound(const pc::test::ScenarioResult& r) {
  std::vector<Happening> out;
  for (const std::string& line : r.lines) {
    const size_t space = line.find(' ');
    const std::string event = line.substr(space + 1);
    if (!event.starts_with("com1 ") && !event.starts_with("tone")) continue;
    const size_t dot = line.find('.');
    out.push_back(
        {std::stoll(line.substr(0, dot)) * 1000 + std::stoll(line.substr(dot + 1, space - dot - 1)),
         event});
  }
  return out;
}

struct BreakCase {
  const char* name;
  int mark;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.name;
}

class CtrlBreakDuringAPopup : public ::testing::TestWithParam<BreakCase> {
 protected:
  static void SetUpTestSuite() {
    pc::test::Scenario scenario;
    baseline_ = new pc::test::ScenarioResult(scenario.Run(Session(-1, "")));
  }
  static void TearDownTestSuite() {
    delete baseline_;
    baseline_ = nullptr;
  }
  static pc::test::ScenarioResult* baseline_;
};

pc::test::ScenarioResult* CtrlBreakDuringAPopup::baseline_ = nullptr;

// Given the session without Ctrl+Break, when Ctrl+Break comes at one of its
// moments, then the modem hears the same commands at the same times (within
// the few milliseconds the key's bytes take), the same sounds play, and the
// prompt afterwards shows what it showed without it: no "^C", nothing lost.
TEST_P(CtrlBreakDuringAPopup, ChangesNothing) {
  ASSERT_EQ(baseline_->exitCode, 0) << baseline_->output;
  const std::vector<Happening> expected = LineAndSound(*baseline_);
  ASSERT_FALSE(expected.empty());

  pc::test::Scenario scenario;
  auto r = scenario.Run(Session(GetParam().mark, "key ctrl+scrolllock\n"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<Happening> got = LineAndSound(r);
  ASSERT_EQ(got.size(), expected.size()) << r.output;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].event, expected[i].event) << "event " << i;
    EXPECT_LE(std::llabs(got[i].us - expected[i].us), 20000) << expected[i].event;
  }
  EXPECT_EQ(LastScreen(r.output), LastScreen(baseline_->output));
  EXPECT_NE(LastScreen(r.output).find("\nafter\n"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Moments, CtrlBreakDuringAPopup,
                         ::testing::Values(BreakCase{"WhilePreparing", 0},
                                           BreakCase{"WhileDialling", 1},
                                           BreakCase{"WhileWatching", 2},
                                           BreakCase{"WhileExiting", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys typed while RingPick is busy and not reading the keyboard: right behind
// the Enter that hangs up (the watch's pause and the hang-up's), during the
// hang-up's pause, while " Exiting . . ." shows, and during the two seconds
// an unknown option stays on the screen. They reach the prompt in order; of
// those typed while the pop-up still had the keyboard (before " Exiting"),
// the first is dropped at its end, so that a key meant for the pop-up never
// acts in the program below.
struct TypeAheadCase {
  const char* name;
  const char* script;
  const char* shown;  // the prompt's line and the command's output
};

void PrintTo(const TypeAheadCase& c, std::ostream* os) {
  *os << c.name;
}

class TypeAheadTest : public ::testing::TestWithParam<TypeAheadCase> {};

TEST_P(TypeAheadTest, ReachesThePromptInOrder) {
  pc::test::Scenario scenario;
  auto r = scenario.Run(GetParam().script);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string screen = LastScreen(r.output);
  EXPECT_NE(screen.find(GetParam().shown), std::string::npos) << r.output;
}

const std::string kUpToTheGoAhead =
    std::string(kDialTheScreensNumber) + "until \"Pick up the handset\" 15000\nkey enter\n";

constexpr const char* kTyped = R"(type echo typed ahead\r
wait 6000
screen
)";

constexpr const char* kAllKeys = "C:\\>echo typed ahead\ntyped ahead\n";
constexpr const char* kFirstKeyDropped = "C:\\>cho typed ahead\nBad command or file name\n";

const std::string kRightBehind = kUpToTheGoAhead + kTyped;
const std::string kDuringTheHangUp =
    kUpToTheGoAhead + "until \"Hanging up\" 3000\nwait 500\n" + kTyped;
const std::string kWhileExiting = kUpToTheGoAhead + "until \"Exiting\" 5000\nwait 100\n" + kTyped;
const std::string kAfterAnUnknownOption = std::string(R"(until "C:\\>"
type ringpick /xyz\r
until "has no meaning"
wait 200
)") + kTyped;

INSTANTIATE_TEST_SUITE_P(
    Moments, TypeAheadTest,
    ::testing::Values(
        TypeAheadCase{"RightBehindTheHangUpKey", kRightBehind.c_str(), kFirstKeyDropped},
        TypeAheadCase{"DuringTheHangUp", kDuringTheHangUp.c_str(), kFirstKeyDropped},
        TypeAheadCase{"WhileExiting", kWhileExiting.c_str(), kAllKeys},
        TypeAheadCase{"AfterAnUnknownOption", kAfterAnUnknownOption.c_str(), kAllKeys}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ringpick
