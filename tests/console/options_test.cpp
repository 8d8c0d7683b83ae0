#include "console/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pc::console {
namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    auto sp = line.find(' ');
    if (sp != 0) words.push_back(line.substr(0, sp));
    if (sp == std::string_view::npos) break;
    line.remove_prefix(sp + 1);
  }
  return words;
}

struct GoodCase {
  const char* name;
  const char* line;
  std::function<void(const FrontEndOptions&)> check;
};

class GoodOptions : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodOptions, FillTheMachineConfig) {
  auto words = Words(GetParam().line);
  auto parsed = ParseOptions(words);
  ASSERT_EQ(parsed.error, "");
  GetParam().check(parsed.options);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodOptions,
    ::testing::Values(
        GoodCase{"Defaults", "",
                 [](const FrontEndOptions& o) {
                   EXPECT_FALSE(o.driveCGiven);
                   EXPECT_TRUE(o.config.drives.empty());
                   EXPECT_EQ(o.config.emsKb, 1024u);
                   EXPECT_EQ(o.config.rows, 25);
                   EXPECT_FALSE(o.scriptPath.has_value());
                   EXPECT_TRUE(o.sound);
                 }},
        GoodCase{"SoundOff", "--sound off",
                 [](const FrontEndOptions& o) { EXPECT_FALSE(o.sound); }},
        GoodCase{"DriveWithFlags", "--drive c=/tmp/c,ro,size=720 --drive D=/tmp/d",
                 [](const FrontEndOptions& o) {
                   ASSERT_EQ(o.config.drives.size(), 2u);
                   EXPECT_TRUE(o.driveCGiven);
                   EXPECT_EQ(o.config.drives[0].letter, 'C');
                   EXPECT_EQ(o.config.drives[0].folder, "/tmp/c");
                   EXPECT_TRUE(o.config.drives[0].writeProtected);
                   EXPECT_EQ(o.config.drives[0].sizeKb, 720u);
                   EXPECT_EQ(o.config.drives[1].letter, 'D');
                   EXPECT_FALSE(o.config.drives[1].writeProtected);
                   EXPECT_FALSE(o.config.drives[1].sizeKb.has_value());
                 }},
        GoodCase{"OnlyDriveDLeavesCToTheDefault", "--drive D=/x",
                 [](const FrontEndOptions& o) { EXPECT_FALSE(o.driveCGiven); }},
        GoodCase{"ComLines", "--com 2=modem --com 1=none --com=3=/dev/ttyS0 --com 4=modem,net.txt",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.com[0], "none");
                   EXPECT_EQ(o.config.com[1], "modem");
                   EXPECT_EQ(o.config.com[2], "/dev/ttyS0");
                   EXPECT_EQ(o.config.com[3], "modem,net.txt");
                 }},
        GoodCase{"HostLinesWithAHangUpMethod",
                 "--com 1=pty,hangup=none --com 2=/dev/ttyUSB0,hangup=dtr",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.com[0], "pty,hangup=none");
                   EXPECT_EQ(o.config.com[1], "/dev/ttyUSB0,hangup=dtr");
                 }},
        GoodCase{"HostLineSettings",
                 "--com 1=/dev/ttyUSB0,speed=19200,parity=even,data=7,stop=2,flow=rtscts,"
                 "init=AT&F1E1,dcd=ignore",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.com[0],
                             "/dev/ttyUSB0,speed=19200,parity=even,data=7,stop=2,flow=rtscts,"
                             "init=AT&F1E1,dcd=ignore");
                 }},
        GoodCase{"PaceOff", "--pace off",
                 [](const FrontEndOptions& o) { EXPECT_EQ(o.pace, false); }},
        GoodCase{"PaceUnsetByDefault", "",
                 [](const FrontEndOptions& o) { EXPECT_FALSE(o.pace.has_value()); }},
        GoodCase{"MemoryManagersOff", "--ems 0 --xms=0",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.emsKb, 0u);
                   EXPECT_EQ(o.config.xmsKb, 0u);
                 }},
        GoodCase{"DosVersion", "--dos 3.30",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.dosMajor, 3);
                   EXPECT_EQ(o.config.dosMinor, 30);
                 }},
        GoodCase{"RowsMonoClock", "--rows 50 --mono --clock 23:59:30",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.rows, 50);
                   EXPECT_TRUE(o.config.mono);
                   EXPECT_EQ(o.config.clockStartSeconds, 23u * 3600 + 59 * 60 + 30);
                 }},
        GoodCase{"LogAndScriptFromStandardInput", "--log ev.log --script -",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.logPath, "ev.log");
                   EXPECT_EQ(o.scriptPath, "-");
                 }},
        GoodCase{"PrinterFile", "--lpt1 out.prn",
                 [](const FrontEndOptions& o) { EXPECT_EQ(o.config.printerFile, "out.prn"); }},
        GoodCase{"NetShellLoggedIn", "--netshell --mouse",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.netShell, NetShell::LoggedIn);
                   EXPECT_TRUE(o.config.mouse);
                 }},
        GoodCase{"NetShellLoginLater", "--netshell login-later=90",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.netShell, NetShell::LoginLater);
                   EXPECT_EQ(o.config.netLoginAfterUs, 90 * kMicrosPerSecond);
                 }},
        GoodCase{"DateOfALeapDay", "--date 2024-02-29",
                 [](const FrontEndOptions& o) {
                   EXPECT_EQ(o.config.year, 2024);
                   EXPECT_EQ(o.config.month, 2);
                   EXPECT_EQ(o.config.day, 29);
                   EXPECT_TRUE(o.dateGiven);
                   EXPECT_FALSE(o.clockGiven);
                 }},
        GoodCase{"Version", "--version", [](const FrontEndOptions& o) { EXPECT_TRUE(o.version); }},
        GoodCase{"Help", "--help", [](const FrontEndOptions& o) { EXPECT_TRUE(o.help); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  const char* line;
  const char* errorPart;  // a piece of the one-line error
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, GiveOneLineError) {
  auto words = Words(GetParam().line);
  auto parsed = ParseOptions(words);
  EXPECT_NE(parsed.error.find(GetParam().errorPart), std::string::npos) << parsed.error;
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(BadCase{"Unknown", "--turbo", "unknown option --turbo"},
                      BadCase{"Positional", "stray", "unexpected argument"},
                      BadCase{"MissingValue", "--rows", "--rows needs a value"},
                      BadCase{"DriveWithoutFolder", "--drive C", "X=DIR"},
                      BadCase{"DriveLetterTwice", "--drive C=/a --drive c=/b", "given twice"},
                      BadCase{"DriveFlag", "--drive C=/a,rw", "unknown flag 'rw'"},
                      BadCase{"DriveSize", "--drive C=/a,size=0", "size"},
                      BadCase{"ComNumber", "--com 5=modem", "1 to 4"},
                      BadCase{"ComLine", "--com 1=telegraph", "telegraph"},
                      BadCase{"ComHangUpMethod", "--com 1=pty,hangup=later",
                              "unknown line flag 'hangup=later'"},
                      BadCase{"ComUnknownFlag", "--com 1=/dev/ttyS0,parity", "'parity'"},
                      BadCase{"ComPtyHangUpDtr", "--com 1=pty,hangup=dtr",
                              "a pty has no modem-control lines, so hangup=dtr"},
                      BadCase{"ComSpeed", "--com 1=/dev/ttyS0,speed=12345", "no such speed"},
                      BadCase{"ComFlow", "--com 1=/dev/ttyS0,flow=cts", "rtscts or xonxoff"},
                      BadCase{"ComInit", "--com 1=/dev/ttyS0,init=ZZ", "an AT command"},
                      BadCase{"ComDataBits", "--com 1=/dev/ttyS0,data=9", "5, 6, 7 or 8"},
                      BadCase{"Pace", "--pace slow", "--pace wants on or off"},
                      BadCase{"Sound", "--sound loud", "--sound wants on or off"},
                      BadCase{"EmsTooLarge", "--ems 99999", "--ems"},
                      BadCase{"XmsNotNumber", "--xms lots", "--xms"},
                      BadCase{"DosOneDigitMinor", "--dos 6.2", "X.YY"},
                      BadCase{"DosTooOld", "--dos 1.25", "X.YY"},
                      BadCase{"Rows", "--rows 30", "25, 43 or 50"},
                      BadCase{"ClockHour", "--clock 24:00:00", "HH:MM:SS"},
                      BadCase{"ClockShape", "--clock 9:00", "HH:MM:SS"},
                      BadCase{"DateShape", "--date 1994-6-1", "YYYY-MM-DD"},
                      BadCase{"DateNoLeapDay", "--date 1900-02-29", "YYYY-MM-DD"},
                      BadCase{"DateNotALeapYear", "--date 2023-02-29", "YYYY-MM-DD"},
                      BadCase{"DateBeforeDos", "--date 1979-12-31", "from 1980-01-01"},
                      BadCase{"DateMonth", "--date 1994-13-01", "YYYY-MM-DD"},
                      BadCase{"DateDayZero", "--date 1994-06-00", "YYYY-MM-DD"},
                      BadCase{"DateThirtyFirst", "--date 1994-06-31", "YYYY-MM-DD"},
                      BadCase{"NetShellValue", "--netshell=soon", "login-later"},
                      BadCase{"FlagWithValue", "--mono=1", "takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// 2026-12-23 14:05:09 on the host.
std::tm HostLocal() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 23;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

FrontEndOptions Parse(std::string_view line) {
  auto words = Words(line);
  auto parsed = ParseOptions(words);
  EXPECT_EQ(parsed.error, "");
  return parsed.options;
}

struct StartCase {
  const char* name;
  const char* line;
  int year, month, day;
  uint32_t clockStartSeconds;
};

class StartTime : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTime, TheHostsInTheTerminalFixedInScripts) {
  FrontEndOptions o = Parse(GetParam().line);
  ChooseStartTime(o, HostLocal());
  EXPECT_EQ(o.config.year, GetParam().year);
  EXPECT_EQ(o.config.month, GetParam().month);
  EXPECT_EQ(o.config.day, GetParam().day);
  EXPECT_EQ(o.config.clockStartSeconds, GetParam().clockStartSeconds);
}

constexpr uint32_t kHostClock = 14 * 3600 + 5 * 60 + 9;
constexpr uint32_t kNine = 9 * 3600;

INSTANTIATE_TEST_SUITE_P(
    Table, StartTime,
    ::testing::Values(
        StartCase{"Terminal", "", 2026, 12, 23, kHostClock},
        StartCase{"TerminalWithClock", "--clock 08:15:00", 2026, 12, 23, 8 * 3600 + 900},
        StartCase{"TerminalWithDate", "--date 1999-12-31", 1999, 12, 31, kHostClock},
        StartCase{"Script", "--script s.txt", 1994, 6, 1, kNine},
        StartCase{"ScriptWithDateAndClock", "--script s.txt --date 2000-01-01 --clock 23:59:50",
                  2000, 1, 1, 23 * 3600 + 59 * 60 + 50}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::console
