// RINGPICK.EXE from the DOS prompt, as a user runs it: loading, its options,
// a second start, removal, and a whole dialing session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scenario.h"

namespace ringpick {
namespace {

constexpr std::string_view kBoot = R"(until "C:\\>"
)";

bool HasEvent(const pc::test::ScenarioResult& r, std::string_view event) {
  return std::find(r.events.begin(), r.events.end(), event) != r.events.end();
}

// The rows of the last screen the script printed, from 1 (index 0 unused).
std::vector<std::string> LastScreen(const std::string& output) {
  std::vector<std::string> rows;
  std::istringstream in(output);
  std::string line;
  std::vector<std::string> current;
  bool inScreen = false;
  while (std::getline(in, line)) {
    if (line.starts_with("screen ")) {
      inScreen = true;
      current = {line};
    } else if (inScreen && line == "end") {
      inScreen = false;
      rows = current;
    } else if (inScreen) {
      current.push_back(line);
    }
  }
  return rows;
}

// The code point at 1-based column `col` of a UTF-8 row.
std::string CharAt(const std::string& row, int col) {
  int c = 1;
  for (size_t i = 0; i < row.size();) {
    size_t n = 1;
    unsigned char b = static_cast<unsigned char>(row[i]);
    if (b >= 0xF0)
      n = 4;
    else if (b >= 0xE0)
      n = 3;
    else if (b >= 0xC0)
      n = 2;
    if (c == col) return row.substr(i, n);
    i += n;
    ++c;
  }
  return " ";
}

std::vector<std::string> ExitEvents(const pc::test::ScenarioResult& r) {
  std::vector<std::string> exits;
  for (const auto& e : r.events) {
    if (e.starts_with("exit ")) exits.push_back(e);
  }
  return exits;
}

class RingPickTest : public ::testing::Test {
 protected:
  pc::test::ScenarioResult Run(std::string_view script) {
    return scenario.Run(std::string(kBoot) + std::string(script));
  }
  pc::test::Scenario scenario;
};

TEST_F(RingPickTest, LoadNoticeStandsInItsWindowAndTheCopyStaysResident) {
  auto r = Run(R"(type ringpick\r
until "RingPick 2.0 is loaded"
until "C:\\>"
screen
)");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto rows = LastScreen(r.output);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_NE(rows[7].find(" RingPick 2.0 is loaded, press hotkey to use it. "), std::string::npos)
      << r.output;
  EXPECT_EQ(CharAt(rows[5], 4), "╒");
  EXPECT_EQ(CharAt(rows[5], 77), "╕");
  EXPECT_EQ(CharAt(rows[20], 4), "╘");
  EXPECT_EQ(CharAt(rows[20], 77), "╛");
  EXPECT_NE(rows[5].find(" RingPick 2.0 "), std::string::npos);
  EXPECT_TRUE(std::any_of(r.events.begin(), r.events.end(), [](const std::string& e) {
    return e.starts_with("tsr RINGPICK 0 ");
  })) << ::testing::PrintToString(r.events);
}

// As users loaded it at start: a line of AUTOEXEC.BAT, with no command typed.
TEST_F(RingPickTest, AutoexecBatLoadsItAtBoot) {
  std::ofstream(scenario.DriveC() / "AUTOEXEC.BAT") << "@ECHO OFF\r\nRINGPICK /AC404\r\n";
  auto r = scenario.Run(R"(until "RingPick 2.0 is loaded"
until "C:\\>"
)");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::any_of(r.events.begin(), r.events.end(), [](const std::string& e) {
    return e.starts_with("tsr RINGPICK 0 ");
  })) << ::testing::PrintToString(r.events);
}

TEST_F(RingPickTest, OnAFiftyLineScreenTheNoticeIsCentredAndTheCursorOnTheSecondLastLine) {
  scenario.config().rows = 50;
  auto r = Run(R"(type ringpick\r
until "RingPick 2.0 is loaded"
until "C:\\>"
screen
)");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto rows = LastScreen(r.output);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_NE(rows[20].find(" RingPick 2.0 is loaded"), std::string::npos) << r.output;
  EXPECT_EQ(CharAt(rows[18], 4), "╒");
  EXPECT_EQ(CharAt(rows[33], 77), "╛");
  EXPECT_NE(rows[0].find("cursor 50,"), std::string::npos) << rows[0];
}

TEST_F(RingPickTest, SecondStartSaysAlreadyInstalledAndKeepsTheFirstHotkey) {
  auto r = Run(R"(type ringpick\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type ringpick /kaltq\r
until "RingPick is already installed.  Press the hotkey to use RingPick."
type cls\r
wait 500
key alt+q
wait 3000
absent "Dial: "
key ctrl+alt+d
until "Dial: " 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

struct OptionCase {
  const char* name;
  const char* commandLine;
  std::vector<std::string> shown;
  std::vector<std::string> notShown;
};

class RingPickOptionTest : public RingPickTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(RingPickOptionTest, EndsStartUpAsItShould) {
  const OptionCase& c = GetParam();
  std::string script = std::string("type ringpick ") + c.commandLine + "\\r\nwait 4000\n";
  for (const auto& s : c.shown) script += "expect \"" + s + "\"\n";
  for (const auto& s : c.notShown) script += "absent \"" + s + "\"\n";
  auto r = Run(script);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exit RINGPICK 0")) << ::testing::PrintToString(r.events);
}

const std::string kInvalidWait =
    "Invalid /Wxx variable - xx must be a number between 10 and 60.  E.g., /W30";

INSTANTIATE_TEST_SUITE_P(
    Cases, RingPickOptionTest,
    ::testing::Values(
        OptionCase{"HotkeyWithoutKey",
                   "/KALT",
                   {"RingPick installation aborted!", "RingPick did not load.  "},
                   {"is loaded"}},
        OptionCase{"WaitTooShort", "/W9", {"RingPick installation aborted!", kInvalidWait}, {}},
        OptionCase{"WaitTooLong", "/W61", {kInvalidWait}, {}},
        OptionCase{"WaitNotANumber", "/WXY", {kInvalidWait}, {}},
        OptionCase{"UnknownParameter", "/XYZ /W9", {"Parameter XYZ has no meaning"}, {}},
        OptionCase{"UnknownAfterRecognised", "/W30 /XYZ /W9", {kInvalidWait}, {"has no meaning"}},
        OptionCase{"HelpAfterOptions",
                   "/2 /ac404 /h /W9",
                   {"Syntax: RINGPICK [/x] [/Kkey] [/ACxxx] [/PFAx..x] [/PFBx..x] [/PFCx..x]",
                    "/U           /U            Uninstall RingPick from memory"},
                   {"Invalid /Wxx"}},
        OptionCase{"DebugAlone",
                   "/@debug",
                   {"Serial port in use: 0", "Hotkey code = 3104", "Bytes used by RingPick = "},
                   {}},
        OptionCase{"DebugAfterPortAndHotkey",
                   "/3 /Kaltq /@debug",
                   {"Serial port in use: 3", "Hotkey code = 2064"},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingPickTest, AbortedInstallationClosesThePortItOpenedOnTheWayOut) {
  // The port is opened with the stored settings before the hotkey is
  // refused; the exit procedures installed before the resident manager's
  // must still run, or the port stays open with its interrupt vector
  // pointing into memory that DOS has taken back.
  auto r = Run(R"(type ringpick /KALT\r
until "RingPick installation aborted!"
wait 2000
)");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto at = [&](std::string_view event) {
    return std::find(r.events.begin(), r.events.end(), event) - r.events.begin();
  };
  auto events = static_cast<long>(r.events.size());
  EXPECT_LT(at("com1 dtr 1"), events) << ::testing::PrintToString(r.events);
  EXPECT_LT(at("com1 dtr 1"), at("com1 dtr 0"));
  EXPECT_LT(at("com1 dtr 0"), at("exit RINGPICK 0"));
  EXPECT_LT(at("exit RINGPICK 0"), events);
}

TEST_F(RingPickTest, WithoutEmsXmsAndDriveCTheSwapFileCannotBeCreated) {
  scenario.config().emsKb = 0;
  scenario.config().xmsKb = 0;
  auto& drives = scenario.config().drives;
  ASSERT_FALSE(drives.empty());
  drives[0].letter = 'A';
  scenario.config().shell = "A:\\COMMAND.COM";
  auto r = scenario.Run(R"(until "A:\\>"
type ringpick\r
until "RingPick installation aborted!"
expect "Cannot create swap file in C:\\  --  drive or space not available."
wait 3000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(HasEvent(r, "exit RINGPICK 0"));
}

TEST_F(RingPickTest, ReadOnlySwapFileLeftOverDoesNotStopInstallation) {
  scenario.config().emsKb = 0;
  scenario.config().xmsKb = 0;
  auto r = Run(R"(type echo old > rp1.swp\r
wait 300
type attrib +r rp1.swp\r
wait 300
type ringpick\r
until "RingPick 2.0 is loaded" 20000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(RingPickTest, RemovalTwiceSaysNotLoadedTheSecondTime) {
  auto r = Run(R"(type ringpick\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type ringpick /u\r
until "RingPick has been unloaded.  Thank you for using RingPick - KYV."
type ringpick /u\r
until "RingPick is not loaded, can't uninstall!"
type mem\r
wait 1000
absent "RINGPICK"
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(),
                          [](const std::string& e) { return e == "exit RINGPICK 0"; }),
            2)
      << ::testing::PrintToString(r.events);
}

TEST_F(RingPickTest, RemovalRefusedAfterAnotherProgramHookedTheKeyboardServiceAndCopyKeepsWorking) {
  auto r = Run(R"(type ringpick\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type hooktsr 16\r
wait 1000
type ringpick /u\r
until "Unable to unload RingPick."
type cls\r
wait 300
key ctrl+alt+d
until "Dial: " 5000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(RingPickTest, WholeSessionOverThePromptAndOverView) {
  std::ofstream(scenario.DriveC() / "NET.TBL") << "14045551234 busy\n";
  scenario.config().com[0] = "modem," + (scenario.DriveC() / "NET.TBL").string();
  auto r = Run(R"(type ringpick /ac404\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type type contacts.txt\r
until "London office"
key ctrl+alt+d
until "Dial: " 5000
expect "555-1234"
key esc
until "Type a number" 5000
key esc
wait 3000
absent "Type a number"
type cls\r
wait 500
type view contacts.txt\r
until "Pizza Palace"
wait 500
key ctrl+alt+d
until "Dial: " 5000
key down
until "Dial: 555-9876" 5000
key down
until "Dial: 555 4321" 5000
key down
until "Dial: 1-404-555-1234" 5000
key enter
until "is busy.  Try again?" 15000
key y
until "is busy.  Try again?" 15000
key n
until "Exiting" 20000
wait 3000
absent "Exiting"
expect "Pizza Palace"
key esc
until "C:\\>" 5000
type ringpick /u\r
until "RingPick has been unloaded."
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const auto& e : ExitEvents(r)) {
    EXPECT_TRUE(e.ends_with(" 0")) << e;
  }
  EXPECT_TRUE(HasEvent(r, "com1 dtr 0"));
}

TEST_F(RingPickTest, SaveToAndFindInTheDirectoryDuringAPopup) {
  auto r = Run(R"(type ringpick /ac404\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type echo Call 404-555-1234 today\r
wait 500
key ctrl+alt+d
until "Dial: " 5000
key f2
until "in a disk file?" 5000
key y
until "File: " 5000
key enter
until "Entry name: " 5000
type smith and sons\r
until "Dial 1-404-555-1234" 5000
key n
until "Type a number" 5000
key f3
until "Phone directory to use: " 5000
key enter
until "Look for: " 5000
type sons\r
until "Call: SMITH AND SONS" 5000
key esc
until "Type a number" 5000
key esc
until "C:\\>" 10000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::ifstream dir(scenario.DriveC() / "RPICK.DIR", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(dir)), {});
  EXPECT_EQ(text, "SMITH AND SONS ~ 1-404-555-1234\r\n");
}

TEST_F(RingPickTest, NoHelpAndQuietLastIntoTheResidentCopy) {
  auto r = Run(R"(type ringpick /nohelp /quiet\r
until "RingPick 2.0 is loaded"
type cls\r
wait 500
key ctrl+alt+d
until "Dial: " 5000
absent "RingPick Help"
key esc
wait 3000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(std::any_of(r.events.begin(), r.events.end(), [](const std::string& e) {
    return e.starts_with("tone 5");
  })) << ::testing::PrintToString(r.events);
}

TEST_F(RingPickTest, CopiedUnderAnotherNameItStillLoads) {
  auto r = Run(R"(type copy ringpick.exe dialer.exe\r
until "1 file(s) copied"
type dialer\r
until "RingPick 2.0 is loaded"
type cls\r
wait 300
type dialer /u\r
until "RingPick has been unloaded."
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(RingPickTest, FailingToGoResidentAfterTheNoticeIsSaidInOneLine) {
  // No expanded or extended memory, and too little disk for two swap files.
  scenario.config().emsKb = 0;
  scenario.config().xmsKb = 0;
  scenario.config().drives[0].sizeKb = 64;
  auto r = Run(R"(type ringpick\r
until "RingPick could not stay resident" 20000
)");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(std::any_of(r.events.begin(), r.events.end(),
                           [](const std::string& e) { return e.starts_with("tsr "); }));
}

}  // namespace
}  // namespace ringpick
