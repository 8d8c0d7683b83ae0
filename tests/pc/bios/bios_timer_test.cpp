#include <gtest/gtest.h>

#include <vector>

#include "bios_fixture.h"
#include "pc/machine/errors.h"

namespace pc {
namespace {

class BiosTimerTest : public ::testing::Test, public BiosFixture {
 protected:
  static MachineConfig At(uint32_t seconds) {
    MachineConfig c;
    c.clockStartSeconds = seconds;
    return c;
  }
  BiosTimerTest() : BiosFixture(At(3600)) {}

  uint32_t TickCount() {
    Int(0x1A, 0x0000);
    return (uint32_t{cpu().r.cx} << 16) | cpu().r.dx;
  }
  void Wait(Micros us) {
    cpu().r.cx = static_cast<uint16_t>(us >> 16);
    cpu().r.dx = static_cast<uint16_t>(us);
    Int(0x15, 0x8600);
  }
};

TEST_F(BiosTimerTest, TickCountStartsFromTheConfiguredClock) {
  EXPECT_EQ(TickCount(), 65543u);  // 3600 s * 1193182 / 65536
}

TEST_F(BiosTimerTest, TickCountGrowsEvery54_9Ms) {
  uint32_t start = TickCount();
  Micros t0 = cpu().Now();
  std::vector<Micros> tickTimes;
  while (tickTimes.size() < 3) {
    cpu().Halt();
    if (TickCount() != start + tickTimes.size()) tickTimes.push_back(cpu().Now());
  }
  EXPECT_NEAR(static_cast<double>(tickTimes[0] - t0), 54925.4, 11.0);
  EXPECT_NEAR(static_cast<double>(tickTimes[1] - tickTimes[0]), 54925.4, 1.0);
  EXPECT_NEAR(static_cast<double>(tickTimes[2] - tickTimes[1]), 54925.4, 1.0);
  EXPECT_EQ(TickCount(), start + 3);
}

TEST_F(BiosTimerTest, WaitServiceTakesExactlyTheTimeAskedWithTicksGoingOn) {
  uint32_t ticks = TickCount();
  Micros before = cpu().Now();
  Wait(10 * kMicrosPerSecond);
  Micros took = cpu().Now() - before;
  EXPECT_GE(took, 10 * kMicrosPerSecond);
  EXPECT_LT(took, 10 * kMicrosPerSecond + 100);
  EXPECT_EQ(TickCount() - ticks, 182u);
  EXPECT_FALSE(cpu().r.Carry());
}

TEST_F(BiosTimerTest, MidnightWrapsTheCountAndSetsTheFlagOnce) {
  cpu().r.cx = static_cast<uint16_t>((Bios::kTicksPerDay - 1) >> 16);
  cpu().r.dx = static_cast<uint16_t>(Bios::kTicksPerDay - 1);
  Int(0x1A, 0x0100);
  Wait(60 * kMicrosPerMs);

  Int(0x1A, 0x0000);
  EXPECT_EQ(cpu().r.AL(), 1);
  EXPECT_EQ(cpu().r.cx, 0);
  EXPECT_EQ(cpu().r.dx, 0);
  Int(0x1A, 0x0000);
  EXPECT_EQ(cpu().r.AL(), 0) << "reading the count clears the flag";
}

TEST_F(BiosTimerTest, RealTimeClockRunsFromTheConfiguredTimeAndDate) {
  Wait(61 * kMicrosPerSecond + 5000);
  Int(0x1A, 0x0200);
  EXPECT_EQ(cpu().r.CH(), 0x01);  // 01:01:01 in BCD
  EXPECT_EQ(cpu().r.CL(), 0x01);
  EXPECT_EQ(cpu().r.DH(), 0x01);
  Int(0x1A, 0x0400);
  EXPECT_EQ(cpu().r.cx, 0x1994);
  EXPECT_EQ(cpu().r.dx, 0x0601);
}

TEST_F(BiosTimerTest, SettingTheClockMovesIt) {
  cpu().r.cx = 0x2359;
  cpu().r.dx = 0x5900;
  Int(0x1A, 0x0300);
  Wait(2 * kMicrosPerSecond);
  Int(0x1A, 0x0200);
  EXPECT_EQ(cpu().r.CH(), 0x00);
  EXPECT_EQ(cpu().r.CL(), 0x00);
  EXPECT_EQ(cpu().r.DH(), 0x01);
  Int(0x1A, 0x0400);
  EXPECT_EQ(cpu().r.dx, 0x0602) << "the date rolled over at midnight";
}

TEST_F(BiosTimerTest, SlowDiskServiceLetsTheTimerRun) {
  m.Get<Bios>().SetDiskDelay(3 * kMicrosPerSecond);
  uint32_t ticks = TickCount();
  Int(0x13, 0x0201);
  EXPECT_FALSE(cpu().r.Carry());
  EXPECT_EQ(cpu().r.AH(), 0);
  EXPECT_EQ(TickCount() - ticks, 54u);
}

TEST_F(BiosTimerTest, ATimerVectorWhoseCCodeWasReplacedRunsTheMachineCodeThere) {
  // A resident handler swapped out and another program's machine code in its
  // place: the tick runs what is in memory, as on a PC.
  FarPtr code = MakeFar(0x2000, 0x0100);
  m.code().Register(code, "resident timer", [](Cpu&) { FAIL() << "its code is gone"; });
  m.memory().SetVector(0x08, code);
  const std::vector<uint8_t> handler = {0x2E, 0xFF, 0x06, 0x20, 0x01,  // inc word [cs:0120h]
                                        0x50,                          // push ax
                                        0xB0, 0x20,                    // mov al,20h
                                        0xE6, 0x20,  // out 20h,al: end of interrupt
                                        0x58,        // pop ax
                                        0xCF};       // iret
  m.memory().CopyIn(code.ToLinear(), handler);
  for (int i = 0; i < 3; ++i) cpu().Halt();
  EXPECT_EQ(m.memory().Read16(MakeFar(0x2000, 0x0120)), 3);
}

}  // namespace
}  // namespace pc
