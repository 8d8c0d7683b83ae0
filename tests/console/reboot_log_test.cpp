// The event log across Ctrl+Alt+Del: the PC's clock starts again, the log's
// time stamps do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/scenario.h"

namespace pc {
namespace {

TEST(RebootLog, TimesKeepGrowingAndTheRebootIsALine) {
  test::Scenario s;
  auto r = s.Run(
      "until \"C:\\\\>\"\n"
      "wait 2000\n"
      "key ctrl+alt+del\n"
      "wait 100\n"
      "until \"C:\\\\>\"\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "reboot"), 1);
  // COMMAND starts once a boot: the second start comes after the reboot.
  std::vector<double> starts;
  double last = 0;
  for (const auto& line : r.lines) {
    const double ms = std::stod(line.substr(0, line.find(' ')));
    EXPECT_GE(ms, last) << line;
    last = ms;
    if (line.ends_with("exec C:\\COMMAND.COM")) starts.push_back(ms);
  }
  ASSERT_EQ(starts.size(), 2u) << ::testing::PrintToString(r.lines);
  EXPECT_GT(starts[1], starts[0] + 2000);
}

}  // namespace
}  // namespace pc
