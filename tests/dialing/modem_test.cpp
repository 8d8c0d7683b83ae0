#include "dialing/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialing_fixture.h"

namespace ringpick {
namespace {

using testing::DialingFixture;
using testing::TestLine;

class ModemDialogueTest : public DialingFixture {
 protected:
  ModemDialogueTest() {
    auto l = std::make_unique<TestLine>();
    line = l.get();
    ports->Connect(1, std::move(l));
    EXPECT_TRUE(OpenSerialPort(rt, 1, 1200, 'N', 8, 1, 2048, 2048));
  }
  // What reached the modem once the queue has drained.
  std::string Sent() {
    RunFor(30 * 8334);
    return line->sent;
  }
  void Deliver(const std::string& bytes) {
    line->Send(bytes);
    RunFor((bytes.size() + 1) * 8334);
  }
  TestLine* line = nullptr;
};

struct DialCase {
  const char* name;
  std::string number;
  std::string command;
};

class ModemDialCommand : public ModemDialogueTest,
                         public ::testing::WithParamInterface<DialCase> {};

TEST_P(ModemDialCommand, IsAtMostTwentyCharacters) {
  EXPECT_TRUE(ModemDial(rt, 1, GetParam().number));
  EXPECT_EQ(Sent(), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ModemDialCommand,
    ::testing::Values(DialCase{"Local", "555-1212", "ATD555-1212\r"},
                      DialCase{"Sixteen", "1-800-555-123456", "ATD1-800-555-123456\r"},
                      DialCase{"Seventeen", "1-800-555-1234567", "ATD1-800-555-123456\r"},
                      DialCase{"OwnCarriageReturn", "9,555-1212\r", "ATD9,555-1212\r"},
                      DialCase{"OwnCarriageReturnTooLong", "9,1-800-555-123456\r",
                               "ATD9,1-800-555-12345"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemDialogueTest, EmptyNumberQueuesNothing) {
  EXPECT_FALSE(ModemDial(rt, 1, ""));
  EXPECT_EQ(Sent(), "");
}

TEST_F(ModemDialogueTest, PreparationCommandsInOrder) {
  EXPECT_TRUE(ModemVerboseResults(rt, 1));
  EXPECT_TRUE(ModemResultsOn(rt, 1));
  EXPECT_TRUE(ModemToneDialing(rt, 1));
  EXPECT_EQ(Sent(), "ATV1\rATQ0\rATT\r");
  EXPECT_FALSE(ModemToneDialing(rt, 2));  // port not open
}

struct ReplyCase {
  const char* name;
  std::string ring;
  int16_t result;
  std::string left;  // still queued afterwards
};

class ModemFirstReply : public ModemDialogueTest,
                        public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ModemFirstReply, IsReadAsANumber) {
  Deliver(GetParam().ring);
  EXPECT_EQ(ReadModemResult(rt, 1), GetParam().result);
  std::string left;
  uint8_t b = 0;
  while (GetReceivedByte(rt, 1, b)) left += static_cast<char>(b);
  EXPECT_EQ(left, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Replies, ModemFirstReply,
                         ::testing::Values(ReplyCase{"Three", "3\r", 3, ""},
                                           ReplyCase{"One", "1\r", 1, ""},
                                           ReplyCase{"Ten", "10", 10, ""},
                                           ReplyCase{"Twelve", "12\r", 12, "\r"},
                                           ReplyCase{"Letters", "OK", 0, ""},
                                           ReplyCase{"EchoOfACommand", "ATV1\r", 0, "V1\r"},
                                           ReplyCase{"CarriageReturnFirst", "\r\nOK", 0, "\nOK"},
                                           ReplyCase{"LeadingSpace", " 7\r", 7, "\r"},
                                           ReplyCase{"TrailingSpace", "1 ", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemDialogueTest, SilentModemGivesMinusOneWithinTwoSeconds) {
  pc::Micros start = m.scheduler().Now();
  EXPECT_EQ(ReadModemResult(rt, 1), -1);
  pc::Micros waited = m.scheduler().Now() - start;
  EXPECT_LE(waited, 2 * pc::kMicrosPerSecond + 60000);
}

TEST_F(ModemDialogueTest, ReplyValueSkipsOnlyLeadingSpaces) {
  EXPECT_EQ(ReplyValue(" 7"), 7);
  EXPECT_EQ(ReplyValue("-1"), -1);
  EXPECT_EQ(ReplyValue(""), 0);
  EXPECT_EQ(ReplyValue("\n"), 0);
}

TEST_F(ModemDialogueTest, ReplyValueBeyondSixteenBitsIsNoNumber) {
  EXPECT_EQ(ReplyValue("-32768"), -32768);
  EXPECT_EQ(ReplyValue("32768"), 0);
  EXPECT_EQ(ReplyValue("99999999999"), 0);  // beyond an int, too
}

TEST_F(ModemDialogueTest, ClockPacksTheDosDateAndTime) {
  // 1 June 1994, 09:00:00 at power-on of the stand-in clock.
  int32_t expected = PackDosClock(1994, 6, 1, 9, 0, 0);
  EXPECT_EQ(expected, static_cast<int32_t>(((14 * 512 + 6 * 32 + 1) << 16) | (9 * 2048)));
  EXPECT_EQ(ClockNow(rt), expected);
  int32_t later = ClockLater(rt, 1);
  EXPECT_TRUE(ClockBefore(rt, later));
  RunFor(2 * pc::kMicrosPerSecond);
  EXPECT_FALSE(ClockBefore(rt, later));
}

struct ClassCase {
  int16_t result;
  ResultClass cls;
};

class ModemResultClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ModemResultClass, FollowsTheHayesCodes) {
  EXPECT_EQ(ClassifyResult(GetParam().result), GetParam().cls);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ModemResultClass,
    ::testing::Values(ClassCase{0, ResultClass::GoAhead}, ClassCase{1, ResultClass::GoAhead},
                      ClassCase{5, ResultClass::GoAhead}, ClassCase{9, ResultClass::GoAhead},
                      ClassCase{10, ResultClass::GoAhead}, ClassCase{2, ResultClass::Ringing},
                      ClassCase{3, ResultClass::NoCarrier}, ClassCase{6, ResultClass::NoDialTone},
                      ClassCase{4, ResultClass::NotResponding},
                      ClassCase{7, ResultClass::NotResponding},
                      ClassCase{-1, ResultClass::NotResponding}),
    [](const auto& info) {
      const int result = info.param.result;
      return result < 0 ? "Minus" + std::to_string(-result) : "Code" + std::to_string(result);
    });

struct WatchCase {
  const char* name;
  std::string bytes;
  std::vector<WatchedLine> closed;  // what each line end closed
};

class WatchedReplyLines : public ::testing::TestWithParam<WatchCase> {};

TEST_P(WatchedReplyLines, AreRecognisedExactly) {
  pc::String255 line;
  std::vector<WatchedLine> closed;
  for (char c : GetParam().bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    WatchedLine w = WatchReplyByte(line, b);
    if (b == 10 || b == 11 || b == 13) closed.push_back(w);
  }
  EXPECT_EQ(closed, GetParam().closed);
}

using W = WatchedLine;
INSTANTIATE_TEST_SUITE_P(
    Lines, WatchedReplyLines,
    ::testing::Values(WatchCase{"Busy", "BUSY\r", {W::Busy}},
                      WatchCase{"LowerCaseBusy", "busy\r", {W::None}},
                      WatchCase{"MixedCaseBusy", "Busy\r", {W::None}},
                      WatchCase{"NoCarrierByLineFeed", "NO CARRIER\n", {W::Disconnected}},
                      WatchCase{"LineFeedAlone", "\n", {W::None}},
                      WatchCase{"PunctuationDropped", "BU-SY\r", {W::Busy}},
                      WatchCase{"VerticalTabCloses", "BUSY\x0B", {W::Busy}},
                      WatchCase{"NoDialTone", "NO DIALTONE\r", {W::NoDialTone}},
                      WatchCase{"NoAnswer", "NO ANSWER\r", {W::CallFailed}},
                      WatchCase{"Error", "ERROR\n", {W::CallFailed}},
                      WatchCase{"OkIsNotWatched", "OK\r", {W::None}},
                      WatchCase{"EchoThenReply",
                                "ATD555-1212\r\r\nBUSY\r\n",
                                {W::None, W::None, W::None, W::Busy, W::None}}),
    [](const auto& info) { return std::string(info.param.name); });

// A watch pass stops at the line that ends the watch: what the modem sent
// after it is the next reader's (the first reply of a redial).
TEST_F(ModemDialogueTest, AWatchPassLeavesWhatFollowsTheEndingLineQueued) {
  Deliver("\r\nBUSY\r\n3\r");
  EXPECT_EQ(TakeWatchedReplies(rt, 1), WatchedLine::Busy);
  std::string left;
  uint8_t b = 0;
  while (GetReceivedByte(rt, 1, b)) left += static_cast<char>(b);
  EXPECT_EQ(left, "\n3\r");
}

// A line cut by the end of a pass goes on in the next one, but not into the
// watch of the next dial.
TEST_F(ModemDialogueTest, AWatchedLineCarriesAcrossPassesButNotIntoTheNextWatch) {
  Deliver("\r\nNO CA");
  EXPECT_EQ(TakeWatchedReplies(rt, 1), WatchedLine::None);
  Deliver("RRIER\r\n");
  EXPECT_EQ(TakeWatchedReplies(rt, 1), WatchedLine::Disconnected);

  Deliver("NO CA");
  EXPECT_EQ(TakeWatchedReplies(rt, 1), WatchedLine::None);
  StartWatch(rt);
  Deliver("BUSY\r\n");
  EXPECT_EQ(TakeWatchedReplies(rt, 1), WatchedLine::Busy);
}

}  // namespace
}  // namespace ringpick
