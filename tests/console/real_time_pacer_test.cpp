#include "console/real_time_pacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/headless.h"

namespace pc::console {
namespace {

// A wall clock that moves only when the pacer sleeps (or the test says so).
class RealTimePacerTest : public ::testing::Test {
 protected:
  RealTimePacerTest()
      : pacer([this] { return wall; },
              [this](Micros us) {
                slept.push_back(us);
                wall += us;
              }) {}
  Micros wall = 1'000'000;
  std::vector<Micros> slept;
  RealTimePacer pacer;
};

TEST_F(RealTimePacerTest, SleepsUntilTheWallClockCatchesUpWithVirtualTime) {
  pacer.BeforeAdvance(0, 0);
  pacer.BeforeAdvance(0, 1000 * kMicrosPerMs);  // a second-long pause
  ASSERT_EQ(slept.size(), 1u);
  EXPECT_EQ(slept[0], 1000 * kMicrosPerMs);
  pacer.BeforeAdvance(1000 * kMicrosPerMs, 1500 * kMicrosPerMs);
  EXPECT_EQ(slept.back(), 500 * kMicrosPerMs);
}

TEST_F(RealTimePacerTest, StepsWithinTheAllowanceRunWithoutSleeping) {
  pacer.BeforeAdvance(0, 0);
  pacer.BeforeAdvance(0, RealTimePacer::kAheadUs);
  EXPECT_TRUE(slept.empty());
}

TEST_F(RealTimePacerTest, AHostFarBehindLetsGoOfTheLostTime) {
  pacer.BeforeAdvance(0, 0);
  wall += 5 * kMicrosPerSecond;  // the host was stopped for five seconds
  pacer.BeforeAdvance(0, 100 * kMicrosPerMs);
  EXPECT_TRUE(slept.empty());
  pacer.BeforeAdvance(100 * kMicrosPerMs, 300 * kMicrosPerMs);
  ASSERT_EQ(slept.size(), 1u);
  EXPECT_EQ(slept[0], 200 * kMicrosPerMs);  // paced again from where it was
}

TEST_F(RealTimePacerTest, ARebootStartsThePacingAfresh) {
  pacer.BeforeAdvance(0, 0);
  pacer.BeforeAdvance(0, 10 * kMicrosPerSecond);
  pacer.BeforeAdvance(10 * kMicrosPerSecond, 10 * kMicrosPerSecond);
  slept.clear();
  pacer.BeforeAdvance(0, 100 * kMicrosPerMs);  // virtual time back at 0
  ASSERT_EQ(slept.size(), 1u);
  EXPECT_EQ(slept[0], 100 * kMicrosPerMs);
}

struct PacingCase {
  const char* name;
  std::array<std::string, 4> com;
  Pacing pacing;
};

class DefaultPacingOf : public ::testing::TestWithParam<PacingCase> {};

TEST_P(DefaultPacingOf, IsOnForHostLines) {
  MachineConfig config;
  config.com = GetParam().com;
  EXPECT_EQ(DefaultPacing(config), GetParam().pacing);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DefaultPacingOf,
    ::testing::Values(
        PacingCase{"BuiltInModem", {"modem", "none", "none", "none"}, Pacing::Off},
        PacingCase{"ModemWithATable", {"modem,/x", "none", "none", "none"}, Pacing::Off},
        PacingCase{"Pty", {"none", "pty", "none", "none"}, Pacing::WallClock},
        PacingCase{
            "PtyWithAMethod", {"pty,hangup=none", "none", "none", "none"}, Pacing::WallClock},
        PacingCase{"Device", {"modem", "none", "none", "/dev/ttyS0"}, Pacing::WallClock}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::console
