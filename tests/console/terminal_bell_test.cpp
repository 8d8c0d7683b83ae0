#include "console/terminal_bell.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc::console {
namespace {

struct BellCase {
  const char* name;
  std::vector<Micros> beepsAtMs;
  std::vector<bool> rings;
};

class BellTest : public ::testing::TestWithParam<BellCase> {};

TEST_P(BellTest, RingsForBeepsUntilABurstRunsLong) {
  TerminalBell bell;
  std::vector<bool> rang;
  for (Micros ms : GetParam().beepsAtMs) rang.push_back(bell.Ring(ms * kMicrosPerMs));
  EXPECT_EQ(rang, GetParam().rings);
}

INSTANTIATE_TEST_SUITE_P(
    Beeps, BellTest,
    ::testing::Values(
        BellCase{"BeepsFarApartAllRing", {0, 2000, 4000, 6000}, {true, true, true, true}},
        // A full DOS line refusing keys: a beep every half second.
        BellCase{"ALongRefusalRingsABurstThenOnceASecond",
                 {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000},
                 {true, true, true, true, true, false, true, false, true}},
        BellCase{"ABurstIsForgivenAfterAQuietSpell",
                 {0, 10, 20, 30, 5000, 5010, 5020},
                 {true, true, true, false, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::console
