#include "console/drive_c.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "pc/dos/host_folder_drive.h"
#include "pc/programs/programs.h"

namespace pc::console {
namespace {

TEST(DefaultDriveCFolder, PrefersAnAbsoluteXdgDataHome) {
  EXPECT_EQ(DefaultDriveCFolder("/data", "/home/u"), "/data/ringpick-pc/C");
  EXPECT_EQ(DefaultDriveCFolder(nullptr, "/home/u"), "/home/u/.local/share/ringpick-pc/C");
  EXPECT_EQ(DefaultDriveCFolder("relative", "/home/u"), "/home/u/.local/share/ringpick-pc/C");
  EXPECT_EQ(DefaultDriveCFolder("", ""), "");
}

TEST(TemporaryFolderBase, AnEmptyTmpdirIsAsNone) {
  EXPECT_EQ(TemporaryFolderBase(nullptr), "/tmp");
  EXPECT_EQ(TemporaryFolderBase(""), "/tmp");
  EXPECT_EQ(TemporaryFolderBase("/var/scratch"), "/var/scratch");
}

TEST(TemporaryFolder, ABadTmpdirIsNamedWithTheReason) {
  try {
    TemporaryFolder folder("/nonexistent-ringpick-tmp");
    ADD_FAILURE() << "made " << folder.path();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "cannot make a temporary folder for drive C: in /nonexistent-ringpick-tmp "
                 "(No such file or directory)");
  }
}

class PrepareDriveCTest : public ::testing::Test {
 protected:
  PrepareDriveCTest() {
    std::string name =
        (std::filesystem::temp_directory_path() / "ringpick-drive-c-XXXXXX").string();
    root = mkdtemp(name.data());
  }
  ~PrepareDriveCTest() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::optional<TemporaryFolder> scratch;
};

TEST_F(PrepareDriveCTest, CreatesTheDefaultFolderAndPutsCFirst) {
  FrontEndOptions options;
  std::filesystem::create_directory(root / "d");
  DriveConfig d;
  d.letter = 'D';
  d.folder = root / "d";
  options.config.drives.push_back(d);

  EXPECT_EQ(PrepareDriveC(options, (root / "xdg").c_str(), "/nonexistent", scratch), "");

  EXPECT_TRUE(std::filesystem::is_directory(root / "xdg/ringpick-pc/C"));
  ASSERT_EQ(options.config.drives.size(), 2u);
  EXPECT_EQ(DriveCFolder(options.config), root / "xdg/ringpick-pc/C");
  EXPECT_FALSE(scratch);
}

TEST_F(PrepareDriveCTest, AHeadlessRunGetsAFreshFolderThatGoesWithIt) {
  FrontEndOptions options;
  options.scriptPath = "steps.txt";

  EXPECT_EQ(PrepareDriveC(options, (root / "xdg").c_str(), (root / "home").c_str(), scratch), "");

  const auto folder = DriveCFolder(options.config);
  ASSERT_TRUE(scratch);
  EXPECT_EQ(folder, scratch->path());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(std::filesystem::exists(root / "xdg"));
  EXPECT_FALSE(std::filesystem::exists(root / "home"));
  std::ofstream(folder / "RINGPICK.CFG") << "left by the run";
  scratch.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(PrepareDriveCTest, AHeadlessRunKeepsTheFolderItNames) {
  FrontEndOptions options;
  options.scriptPath = "steps.txt";
  DriveConfig c;
  c.folder = root / "mine";
  options.config.drives.push_back(c);
  options.driveCGiven = true;

  EXPECT_EQ(PrepareDriveC(options, nullptr, nullptr, scratch), "");

  EXPECT_FALSE(scratch);
  EXPECT_EQ(DriveCFolder(options.config), root / "mine");
}

TEST_F(PrepareDriveCTest, AnotherDrivesMissingFolderIsAnError) {
  FrontEndOptions options;
  DriveConfig d;
  d.letter = 'D';
  d.folder = root / "typo";
  options.config.drives.push_back(d);

  const auto error = PrepareDriveC(options, (root / "xdg").c_str(), nullptr, scratch);

  EXPECT_EQ(error, "drive D: " + (root / "typo").string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(root / "typo"));
}

// A C: named on the command line gets its own folder made, never the folders
// above it: a mistyped path is an error, not a new tree.
struct NamedFolderCase {
  const char* name;
  const char* folder;  // under the test's root
  const char* error;   // a part of the error; empty for none
  const char* made;    // what exists afterwards, or what must not
};

class NamedDriveCTest : public PrepareDriveCTest,
                        public ::testing::WithParamInterface<NamedFolderCase> {};

TEST_P(NamedDriveCTest, MakesOnlyTheLastFolder) {
  const NamedFolderCase& c = GetParam();
  FrontEndOptions options;
  DriveConfig drive;
  drive.folder = root / c.folder;
  options.config.drives.push_back(drive);
  options.driveCGiven = true;

  const auto error = PrepareDriveC(options, (root / "xdg").c_str(), nullptr, scratch);

  if (*c.error) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(root / c.made)) << c.made;
  } else {
    EXPECT_EQ(error, "");
    EXPECT_TRUE(std::filesystem::is_directory(root / c.made)) << c.made;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, NamedDriveCTest,
                         ::testing::Values(NamedFolderCase{"ParentExists", "new", "", "new"},
                                           NamedFolderCase{"TrailingSlash", "new/", "", "new"},
                                           NamedFolderCase{"ParentMissing", "no/x/y",
                                                           "/no/x does not exist", "no"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrepareDriveCTest, AFileWhereTheFolderShouldBeIsAnError) {
  FrontEndOptions options;
  const auto file = root / "plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  DriveConfig c;
  c.folder = file;
  options.config.drives.push_back(c);
  options.driveCGiven = true;

  EXPECT_EQ(PrepareDriveC(options, nullptr, nullptr, scratch),
            "cannot use " + file.string() + " as drive C: (not a folder)");

  options.config.drives.push_back(DriveConfig{'D', file, false, {}});
  options.config.drives.front().folder = root;
  EXPECT_EQ(PrepareDriveC(options, nullptr, nullptr, scratch),
            "drive D: " + file.string() + " is not a folder");
}

// A read-only drive C: is never written, by DOS or by the front end.
TEST_F(PrepareDriveCTest, AReadOnlyDriveCIsLeftAsItIs) {
  FrontEndOptions options;
  DriveConfig c;
  c.folder = root / "ro";
  c.writeProtected = true;
  options.config.drives.push_back(c);
  options.driveCGiven = true;
  ProgramRegistry registry;
  registry.Add(programs::CommandProgramSpec());

  std::optional<TemporaryFolder> scratch;
  EXPECT_NE(PrepareDriveC(options, nullptr, nullptr, scratch), "");  // a missing folder is not made
  EXPECT_FALSE(std::filesystem::exists(root / "ro"));

  std::filesystem::create_directory(root / "ro");
  EXPECT_EQ(PrepareDriveC(options, nullptr, nullptr, scratch), "");
  try {
    PutProgramsOnDriveC(options.config, registry);
    ADD_FAILURE() << "a read-only C: without the shell cannot boot";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("COMMAND.COM"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(root / "ro"));

  std::ofstream(root / "ro" / "command.com") << "an older build";
  EXPECT_NO_THROW(PutProgramsOnDriveC(options.config, registry));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "ro"), {}), 1);
}

// The files put on C: carry the PC's power-on time as DOS reads a host
// file's time, whatever the host's clock says while they are written.
struct StampCase {
  const char* name;
  uint16_t year;
  uint8_t month, day;
  uint32_t clockStartSeconds;
};

class PowerOnStampTest : public PrepareDriveCTest,
                         public ::testing::WithParamInterface<StampCase> {};

TEST_P(PowerOnStampTest, EveryFilePutOnCShowsThePowerOnTime) {
  const StampCase& s = GetParam();
  MachineConfig config;
  config.year = s.year;
  config.month = s.month;
  config.day = s.day;
  config.clockStartSeconds = s.clockStartSeconds;
  config.drives.push_back(DriveConfig{'C', root, false, {}});
  ProgramRegistry registry;
  registry.Add(programs::CommandProgramSpec());

  PutProgramsOnDriveC(config, registry);

  const uint16_t date = static_cast<uint16_t>(((s.year - 1980) << 9) | (s.month << 5) | s.day);
  const uint32_t t = s.clockStartSeconds;
  const uint16_t time =
      static_cast<uint16_t>(((t / 3600) << 11) | ((t / 60 % 60) << 5) | (t % 60 / 2));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    uint16_t shownDate = 0, shownTime = 0;
    DosTimeOfHostTime(entry.last_write_time(), shownDate, shownTime);
    EXPECT_EQ(shownDate, date) << entry.path();
    EXPECT_EQ(shownTime, time) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3);  // COMMAND.COM and the two samples
}

INSTANTIATE_TEST_SUITE_P(Clocks, PowerOnStampTest,
                         ::testing::Values(StampCase{"ScriptStart", 1994, 6, 1, 9 * 3600},
                                           StampCase{"LateOnNewYearsEve", 2026, 12, 31,
                                                     23 * 3600 + 59 * 60 + 58}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::console
