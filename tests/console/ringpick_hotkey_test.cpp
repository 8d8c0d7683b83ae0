// The hotkey the front end takes RingPick to use, followed from the PC's
// event log and the configuration file beside the program, against the
// hotkey the resident copy really answers.
#include "console/ringpick_hotkey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "cfgtool/config_editor.h"
#include "startup/installation.h"
#include "support/scenario.h"

namespace pc::console {
namespace {

struct HotkeyCase {
  const char* name;
  const char* options;                // RINGPICK's command line
  std::optional<std::string> config;  // RINGPICK.CFG's hotkey field, "short" for a cut file
  ringpick::HotkeyCode expected;
  const char* key;  // the script's name for it
};

class RingPickHotkeyFixture : public ::testing::Test {
 protected:
  // The hotkey as the face would know it after these events.
  ringpick::HotkeyCode Follow(const std::vector<std::string>& events) {
    RingPickHotkey hotkey([this](int drive) { return drive == 2 ? &driveC_ : nullptr; });
    for (const auto& event : events) hotkey.Saw(event);
    return hotkey.Code();
  }

  void WriteConfig(const std::string& field) {
    std::ofstream out(scenario_.DriveC() / "RINGPICK.CFG", std::ios::binary);
    if (field == "short") {
      out << "too short";
      return;
    }
    ringpick::cfg::RecordBytes record = ringpick::cfg::DefaultRecord();
    ASSERT_EQ(ringpick::cfg::SetField(record, "hotkey=" + field), std::nullopt);
    out.write(reinterpret_cast<const char*>(record.data()), record.size());
  }

  test::Scenario scenario_;
  HostFolderDrive driveC_{DriveConfig{'C', scenario_.DriveC(), false, std::nullopt}};
};

class RingPickHotkeyTest : public RingPickHotkeyFixture,
                           public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(RingPickHotkeyTest, IsTheOneTheResidentCopyAnswers) {
  const HotkeyCase& c = GetParam();
  if (c.config) WriteConfig(*c.config);
  // Before RingPick is loaded: what a start without options would register.
  if (!c.config) {
    EXPECT_EQ(Follow({}), ringpick::kDefaultHotkey);
  }
  auto r = scenario_.Run(std::string("until \"C:\\\\>\"\ntype ringpick ") + c.options +
                         "\\r\nuntil \"RingPick 2.0 is loaded\"\ntype cls\\r\nwait 500\nkey " +
                         c.key + "\nuntil \"Dial: \" 5000\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Follow(r.events), c.expected) << ::testing::PrintToString(r.events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingPickHotkeyTest,
    ::testing::Values(
        HotkeyCase{"Default", "/ac404", std::nullopt, 0x0C20, "ctrl+alt+d"},
        HotkeyCase{"CommandLine", "/kaltq /ac404", std::nullopt, 0x0810, "alt+q"},
        HotkeyCase{"LaterOptionWins", "/kaltq /kctrlf10", std::nullopt, 0x0444, "ctrl+f10"},
        HotkeyCase{"FileOverCommandLine", "/kaltq", "ctrl-f10", 0x0444, "ctrl+f10"},
        HotkeyCase{"CutFileLeavesTheCommandLines", "/kaltq", "short", 0x0810, "alt+q"}),
    [](const auto& info) { return std::string(info.param.name); });

// A start that RingPick refuses registers nothing: the hotkey stays the one
// a start would get, and a reboot forgets the resident copy's.
TEST(RingPickHotkeyEvents, FollowOnlyACopyThatWentResident) {
  RingPickHotkey hotkey([](int) { return nullptr; });
  hotkey.Saw("exec C:\\RINGPICK.EXE /KALT");
  hotkey.Saw("exit RINGPICK 0");
  EXPECT_EQ(hotkey.Code(), ringpick::kDefaultHotkey);
  hotkey.Saw("exec C:\\TOOLS\\RINGPICK.EXE /kaltq");
  hotkey.Saw("tsr RINGPICK 0 417");
  EXPECT_EQ(hotkey.Code(), 0x0810);
  // A second start is told the copy is there and changes nothing.
  hotkey.Saw("exec C:\\TOOLS\\RINGPICK.EXE /kaltw");
  hotkey.Saw("exit RINGPICK 0");
  EXPECT_EQ(hotkey.Code(), 0x0810);
  hotkey.Saw("reboot");
  EXPECT_EQ(hotkey.Code(), ringpick::kDefaultHotkey);
}

// Once the copy is gone, the next run of RINGPICK looks at the
// configuration file again, as it does before any copy was loaded.
TEST_F(RingPickHotkeyFixture, AfterARemovalTheNextRunReadsTheFileAgain) {
  RingPickHotkey hotkey([this](int drive) { return drive == 2 ? &driveC_ : nullptr; });
  hotkey.Saw("exec C:\\RINGPICK.EXE /kaltq");
  hotkey.Saw("tsr RINGPICK 0 417");
  EXPECT_EQ(hotkey.Code(), 0x0810);
  hotkey.Saw("exec C:\\RINGPICK.EXE /u");
  hotkey.Saw(ringpick::kUnloadedEvent);
  hotkey.Saw("exit RINGPICK 0");
  EXPECT_EQ(hotkey.Code(), ringpick::kDefaultHotkey);

  WriteConfig("ctrl-f10");
  hotkey.Saw("exec C:\\RINGPICK.EXE /?");
  hotkey.Saw("exit RINGPICK 0");
  EXPECT_EQ(hotkey.Code(), 0x0444);
}

// RINGPICK /U: a removal that freed the copy takes its hotkey away (the
// button goes back to what a start would get); a refused removal leaves
// the copy and its hotkey answering.
struct RemovalCase {
  const char* name;
  bool installFirst;  // RINGPICK /KALTQ goes resident before the script
  const char* script;
  ringpick::HotkeyCode expected;
};

class RingPickHotkeyRemovalTest : public RingPickHotkeyFixture,
                                  public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RingPickHotkeyRemovalTest, FollowsWhetherACopyIsStillResident) {
  const RemovalCase& c = GetParam();
  std::string script = "until \"C:\\\\>\"\n";
  if (c.installFirst) {
    script += "type ringpick /kaltq\\r\nuntil \"RingPick 2.0 is loaded\"\ntype cls\\r\nwait 300\n";
  }
  auto r = scenario_.Run(script + c.script);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Follow(r.events), c.expected) << ::testing::PrintToString(r.events);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RingPickHotkeyRemovalTest,
    ::testing::Values(
        RemovalCase{"Unloaded", true, "type ringpick /u\\r\nuntil \"RingPick has been unloaded\"\n",
                    ringpick::kDefaultHotkey},
        RemovalCase{"Refused", true,
                    "type hooktsr 16\\r\nwait 1000\ntype ringpick /u\\r\n"
                    "until \"Unable to unload RingPick.\"\ntype cls\\r\nwait 300\nkey alt+q\n"
                    "until \"Dial: \" 5000\n",
                    0x0810},
        RemovalCase{"NothingLoaded", false,
                    "type ringpick /u /kaltq\\r\nuntil \"RingPick is not loaded\"\n",
                    ringpick::kDefaultHotkey}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::console
