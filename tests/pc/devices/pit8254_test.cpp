#include "pc/devices/pit8254.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/devices/keyboard_controller.h"
#include "pc/devices/port_b.h"

namespace pc {
namespace {

class PitTest : public ::testing::Test {
 protected:
  PitTest()
      : log(scheduler),
        pit(scheduler, log,
            [this](bool level) {
              if (level) tickTimes.push_back(scheduler.Now());
            }),
        keyboard(scheduler, [](bool) {}),
        portB(scheduler, pit, keyboard) {}

  void ProgramCounter0(uint16_t count, uint8_t control = 0x36) {
    pit.WritePort(0x43, control);
    pit.WritePort(0x40, static_cast<uint8_t>(count));
    pit.WritePort(0x40, static_cast<uint8_t>(count >> 8));
  }
  void ProgramCounter2(uint16_t divisor) {
    pit.WritePort(0x43, 0xB6);
    pit.WritePort(0x42, static_cast<uint8_t>(divisor));
    pit.WritePort(0x42, static_cast<uint8_t>(divisor >> 8));
  }

  Scheduler scheduler;
  EventLog log;
  std::vector<Micros> tickTimes;
  Pit8254 pit;
  KeyboardController keyboard;
  PortB portB;
};

TEST_F(PitTest, Counter0TicksEvery54925MicrosecondsWithoutDrift) {
  ProgramCounter0(0);  // the BIOS's 65536: 18.2 Hz

  scheduler.Advance(60 * kMicrosPerSecond);

  // 60 s * 1193182 / 65536 = 1092.4 ticks.
  ASSERT_EQ(tickTimes.size(), 1092u);
  EXPECT_EQ(tickTimes[0], 54926u);  // 54925.4 us, at the next whole microsecond
  EXPECT_EQ(tickTimes[1] - tickTimes[0], 54925u);
  // Tick n falls where n * 65536 input clocks end, however many came before.
  uint64_t n = tickTimes.size();
  uint64_t exact = (n * 65536 * kMicrosPerSecond + Pit8254::kInputHz - 1) / Pit8254::kInputHz;
  EXPECT_EQ(tickTimes.back(), exact);
}

struct RateCase {
  const char* name;
  uint16_t count;
  size_t ticksPerSecond;
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
};
class PitRateTest : public PitTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PitRateTest, InterruptRateFollowsTheCount) {
  ProgramCounter0(GetParam().count);
  scheduler.Advance(kMicrosPerSecond);
  EXPECT_EQ(tickTimes.size(), GetParam().ticksPerSecond);
}

INSTANTIATE_TEST_SUITE_P(Counts, PitRateTest,
                         ::testing::Values(RateCase{"BiosDefault", 0, 18},
                                           RateCase{"HundredHz", 11932, 99},
                                           RateCase{"ThousandHz", 1193, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PitTest, LatchedCountReadsBackLowThenHigh) {
  ProgramCounter0(0x1000, 0x34);  // mode 2: one step down per input clock
  scheduler.Advance(1000);        // 1193 input clocks
  pit.WritePort(0x43, 0x00);
  uint8_t lo = pit.ReadPort(0x40);
  scheduler.Advance(500);  // the latch holds while time goes on
  uint8_t hi = pit.ReadPort(0x40);
  EXPECT_EQ(lo | hi << 8, 0x1000 - 1193);
}

TEST_F(PitTest, A550HzToneOf100MsShowsInTheLog) {
  ProgramCounter2(1193182 / 550);
  portB.WritePort(0x61, 0x03);
  scheduler.Advance(100 * kMicrosPerMs);
  portB.WritePort(0x61, 0x00);

  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"0.000 tone 550", "100.000 tone off"}));
}

TEST_F(PitTest, ANewDivisorChangesTheNoteWithoutAGap) {
  ProgramCounter2(1193182 / 550);
  portB.WritePort(0x61, 0x03);
  scheduler.Advance(100 * kMicrosPerMs);
  ProgramCounter2(1193182 / 650);
  scheduler.Advance(150 * kMicrosPerMs);
  portB.WritePort(0x61, 0x00);

  EXPECT_EQ(log.Events(), (std::vector<std::string>{"tone 550", "tone 650", "tone off"}));
}

TEST_F(PitTest, SpeakerNeedsBothGateAndDataBits) {
  ProgramCounter2(1193182 / 440);
  portB.WritePort(0x61, 0x01);  // counter runs, speaker disconnected
  portB.WritePort(0x61, 0x02);  // speaker connected, counter stopped
  EXPECT_TRUE(log.Lines().empty());
  portB.WritePort(0x61, 0x03);
  EXPECT_EQ(log.Events(), std::vector<std::string>{"tone 440"});
  EXPECT_EQ(portB.ReadPort(0x61) & 0x03, 0x03);
}

}  // namespace
}  // namespace pc
