#include "pc/machine/event_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pc {
namespace {

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

// A pty's path is logged while the machine is built, before the front end
// has its log file open.
TEST(EventLogTest, ASinkSetLaterStillGetsTheLinesKeptBeforeIt) {
  Scheduler clock;
  EventLog log(clock);
  log.Log("com1 pty /dev/pts/7");
  clock.Advance(1500);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  log.SetSink(file);
  log.SetKeepLines(false);
  log.Log("com1 dtr 1");
  EXPECT_EQ(Contents(file), "0.000 com1 pty /dev/pts/7\n1.500 com1 dtr 1\n");
  EXPECT_TRUE(log.Lines().empty());
  std::fclose(file);
}

}  // namespace
}  // namespace pc
