// Keyboard checks on the whole PC, timed in virtual time: a program that
// prints and checks the keyboard after each character runs at full speed,
// while one that only checks waits in halts. POLLS.COM reports the timer
// ticks its printing took and how many turns its bare checking loop made.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/scenario.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

struct PollingCase {
  const char* name;
  const char* ways;  // POLLS.COM's tail: how it prints, how it checks
  const char* then;  // the steps that bring its report to the screen
  friend void PrintTo(const PollingCase& c, std::ostream* os) { *os << c.name; }
};

class IdlePollingTest : public ::testing::TestWithParam<PollingCase> {
 protected:
  test::Scenario scenario;
};

TEST_P(IdlePollingTest, PrintingBetweenChecksRunsAtFullSpeedAndBareChecksHalt) {
  fs::copy_file(fs::path(RINGPICK_TEST_PROGRAMS) / "POLLS.COM", scenario.DriveC() / "POLLS.COM",
                fs::copy_options::overwrite_existing);
  auto r = scenario.Run(std::string("until \"C:\\\\>\"\ntype polls ") + GetParam().ways + "\\r\n" +
                        GetParam().then + "until \"idle turns\" 30000\nwait 100\nscreen\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  size_t at = r.output.find("print ticks ");
  size_t idle = r.output.find(" idle turns ", at);
  ASSERT_NE(idle, std::string::npos) << r.output;
  int printTicks = std::stoi(r.output.substr(at + 12));
  int idleTurns = std::stoi(r.output.substr(idle + 12));
  // A thousand characters with a check after each: were the checks held to
  // the timer, even eight a tick would take 125 ticks.
  EXPECT_LE(printTicks, 3) << "the printing waited for timer ticks";
  // Nine ticks of nothing but checks: a turn costs at least an interrupt's
  // 10 virtual microseconds, so a loop that spins makes thousands of turns
  // a tick; one that halts makes a few.
  EXPECT_LT(idleTurns, 9 * 50) << "the bare checking loop spun instead of halting";
}

INSTANTIATE_TEST_SUITE_P(Ways, IdlePollingTest,
                         ::testing::Values(PollingCase{"DosPrintBiosCheck", "dk", ""},
                                           PollingCase{"DosPrintDosStatus", "ds", ""},
                                           PollingCase{"DosPrintDirectConsole", "dc", ""},
                                           PollingCase{"BiosPrintBiosCheck", "bk", ""},
                                           // Each character a disk write, none on the screen.
                                           PollingCase{"DosPrintToAFile", "dk > out.txt",
                                                       "wait 2000\ntype type out.txt\\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
