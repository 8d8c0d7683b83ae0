#include "pc/lines/hayes_modem.h"

#include <gtest/gtest.h>

#include <string>

#include "support/collecting_port.h"

namespace pc {
namespace {

using test::CollectingPort;

// A modem on its own wire, DTR and RTS raised.
struct Bench {
  explicit Bench(PhoneNetwork net = {}) : log(scheduler), modem("com1", scheduler, log, net) {
    modem.Attach(port);
    modem.SetControl(true, true);
  }
  void Send(const std::string& text) {
    for (char c : text) modem.Transmit(static_cast<uint8_t>(c));
  }
  std::string Take() {
    std::string s;
    s.swap(port.received);
    return s;
  }
  void RunFor(Micros us) { scheduler.Advance(us); }

  Scheduler scheduler;
  EventLog log;
  CollectingPort port;
  HayesModem modem;
};

class ModemTest : public ::testing::Test, public Bench {};

TEST_F(ModemTest, PowersOnReadyWithoutCarrier) {
  EXPECT_EQ(port.inputs, (ModemInputs{true, true, false, false}));
}

struct CommandCase {
  const char* name;
  std::string sent;
  std::string reply;
};

class ModemCommands : public ModemTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ModemCommands, AnswerAsHayesModemsDo) {
  Send(GetParam().sent);
  EXPECT_EQ(Take(), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, ModemCommands,
    ::testing::Values(
        CommandCase{"EchoAndVerboseOk", "ATV1\r", "ATV1\r\r\nOK\r\n"},
        CommandCase{"LowerCase", "at\r", "at\r\r\nOK\r\n"},
        CommandCase{"NumericResults", "ATV0\r", "ATV0\r0\r"},
        CommandCase{"EchoOff", "ATE0\rATQ0\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
        CommandCase{"QuietSaysNothing", "ATQ1\rATT\r", "ATQ1\rATT\r"},
        CommandCase{"QuietOffAgain", "ATQ1\rATQ0\r", "ATQ1\rATQ0\r\r\nOK\r\n"},
        CommandCase{"UnknownCommand", "ATJ\r", "ATJ\r\r\nERROR\r\n"},
        CommandCase{"BadArgument", "ATE2\r", "ATE2\r\r\nERROR\r\n"},
        CommandCase{"Backspace", "ATE1X\b\r", "ATE1X\b\r\r\nOK\r\n"},
        CommandCase{"NoiseBeforeAt", "xyAT\r", "xyAT\r\r\nOK\r\n"},
        CommandCase{"NotACommand", "hello\r", "hello\r"},
        CommandCase{"SetupString", "ATX4M1L2&C1&D2S0=0\r", "ATX4M1L2&C1&D2S0=0\r\r\nOK\r\n"},
        CommandCase{"RegisterQuery", "ATE0\rATS7=30S7?\r", "ATE0\r\r\nOK\r\n\r\n030\r\n\r\nOK\r\n"},
        CommandCase{"ResetRestoresEcho", "ATE0V0\rATZ\rAT\r",
                    "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemTest, CommandsAreIgnoredWhileDtrIsLow) {
  modem.SetControl(false, true);
  Send("AT\r");
  EXPECT_EQ(Take(), "");
}

TEST_F(ModemTest, DtrDropDuringACallGoesOnHookAtOnce) {
  Send("ATD5551212\r");
  RunFor(5 * kMicrosPerSecond);
  ASSERT_TRUE(modem.OffHook());
  Take();

  modem.SetControl(false, true);

  EXPECT_FALSE(modem.OffHook());
  RunFor(120 * kMicrosPerSecond);
  EXPECT_EQ(Take(), "");  // the call is gone, no late result
  EXPECT_TRUE(log.Contains("com1 modem onhook"));
}

TEST_F(ModemTest, AKeyDuringTheCallAbortsIt) {
  Send("ATD5551212\r");
  Take();
  RunFor(3 * kMicrosPerSecond);
  Send("x");
  EXPECT_EQ(Take(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem.OffHook());
}

struct CallCase {
  const char* name;
  std::string table;
  std::string result;  // what follows the echo of the dial command
  Micros afterUs;      // when it comes, from the end of the dial command
  bool answered;
};

class ModemCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(ModemCalls, DoWhatThePhoneNetworkTableSays) {
  const CallCase& c = GetParam();
  std::string error;
  auto net = PhoneNetwork::Parse(c.table, error);
  ASSERT_TRUE(net) << error;
  Bench f(std::move(*net));
  f.Send("ATDT555-1212\r");
  EXPECT_EQ(f.Take(), "ATDT555-1212\r");
  EXPECT_TRUE(f.log.Contains("com1 modem dial 5551212"));

  f.RunFor(c.afterUs - 1);
  EXPECT_EQ(f.Take(), "") << "too early";
  f.RunFor(1);
  EXPECT_EQ(f.Take(), c.result);
  EXPECT_EQ(f.log.Contains("com1 modem answered"), c.answered);
  f.RunFor(600 * kMicrosPerSecond);
  EXPECT_EQ(f.Take(), "");
}

// Dialling 555-1212 by tone: one second for the dial tone, 7 digits of
// 2 x 95 ms.
constexpr Micros kDialled = 1000000 + 7 * 190000;

INSTANTIATE_TEST_SUITE_P(
    Network, ModemCalls,
    ::testing::Values(
        CallCase{"Busy", "5551212 busy", "\r\nBUSY\r\n", kDialled + 4000000, false},
        CallCase{"NoDialTone", "5551212 nodialtone", "\r\nNO DIALTONE\r\n", 2000000, false},
        CallCase{"RingsOn", "5551212 ring", "\r\nNO ANSWER\r\n", kDialled + 50000000, false},
        CallCase{"PersonAnswers", "5551212 answer 2", "\r\nNO CARRIER\r\n", kDialled + 50000000,
                 true},
        CallCase{"EveryOtherNumber", "* busy\n5550000 ring", "\r\nBUSY\r\n", kDialled + 4000000,
                 false},
        CallCase{"WithoutATableAnsweredAfterThreeRings", "", "\r\nNO CARRIER\r\n",
                 kDialled + 50000000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemTest, PersonAnswersAfterTheGivenRings) {
  Send("ATD5551212\r");
  RunFor(kDialled + 3 * HayesModem::kRingCycleUs - 1);
  EXPECT_FALSE(log.Contains("com1 modem answered"));
  RunFor(1);
  EXPECT_TRUE(log.Contains("com1 modem answered"));
}

TEST(PhoneNetworkSilent, ModemSaysNothingAfterTheDialUntilDtrDrops) {
  std::string error;
  Bench b(*PhoneNetwork::Parse("* silent", error));
  b.Send("ATD1\r");
  b.RunFor(5 * kMicrosPerSecond);
  b.Send("AT\r");
  b.RunFor(600 * kMicrosPerSecond);
  EXPECT_EQ(b.Take(), "ATD1\r");
  EXPECT_TRUE(b.modem.OffHook());

  b.modem.SetControl(false, false);
  b.modem.SetControl(true, true);
  b.Send("AT\r");
  EXPECT_EQ(b.Take(), "AT\r\r\nOK\r\n");
}

struct BadTableCase {
  const char* name;
  std::string text;
  std::string error;
};

class PhoneNetworkErrors : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(PhoneNetworkErrors, NameTheLine) {
  std::string error;
  EXPECT_FALSE(PhoneNetwork::Parse(GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhoneNetworkErrors,
    ::testing::Values(
        BadTableCase{"Punctuation", "555-1212 busy",
                     "line 1: a number is digits only, or * for every other number"},
        BadTableCase{"NoRings", "# c\n5551212 answer", "line 2: answer needs the number of rings"},
        BadTableCase{"Unknown", "1 engaged",
                     "line 1: unknown behaviour 'engaged' (busy, nodialtone, ring, answer RINGS "
                     "or silent)"},
        BadTableCase{"Trailing", "1 busy now", "line 1: unexpected text after 'busy'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhoneNetworkLookup, ComparesDigitsOnly) {
  std::string error;
  auto net = PhoneNetwork::Parse("# table\n\n5551212 busy   # the office\n", error);
  ASSERT_TRUE(net) << error;
  EXPECT_EQ(net->Lookup("T(555) 12-12").outcome, CallOutcome::Busy);
  EXPECT_EQ(net->Lookup("5551213"), (NumberBehaviour{CallOutcome::Answer, 3}));
}

}  // namespace
}  // namespace pc
