#include "console/drive_c.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "pc/programs/programs.h"

namespace pc::console {
namespace {

TEST(DefaultDriveCFolder, PrefersAnAbsoluteXdgDataHome) {
  EXPECT_EQ(DefaultDriveCFolder("/data", "/home/u"), "/data/ringpick-pc/C");
  EXPECT_EQ(DefaultDriveCFolder(nullptr, "/home/u"), "/home/u/.local/share/ringpick-pc/C");
  EXPECT_EQ(DefaultDriveCFolder("relative", "/home/u"), "/home/u/.local/share/ringpick-pc/C");
  EXPECT_EQ(DefaultDriveCFolder("", ""), "");
}

class PrepareDriveCTest : public ::testing::Test {
 protected:
  PrepareDriveCTest() {
    char name[] = "/tmp/ringpick-drive-c-XXXXXX";
    root = mkdtemp(name);
  }
  ~PrepareDriveCTest() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(PrepareDriveCTest, CreatesTheDefaultFolderAndPutsCFirst) {
  FrontEndOptions options;
  std::filesystem::create_directory(root / "d");
  DriveConfig d;
  d.letter = 'D';
  d.folder = root / "d";
  options.config.drives.push_back(d);

  EXPECT_EQ(PrepareDriveC(options, (root / "xdg").c_str(), "/nonexistent"), "");

  EXPECT_TRUE(std::filesystem::is_directory(root / "xdg/ringpick-pc/C"));
  ASSERT_EQ(options.config.drives.size(), 2u);
  EXPECT_EQ(DriveCFolder(options.config), root / "xdg/ringpick-pc/C");
}

TEST_F(PrepareDriveCTest, AnotherDrivesMissingFolderIsAnError) {
  FrontEndOptions options;
  DriveConfig d;
  d.letter = 'D';
  d.folder = root / "typo";
  options.config.drives.push_back(d);

  const auto error = PrepareDriveC(options, (root / "xdg").c_str(), nullptr);

  EXPECT_NE(error.find("drive D:"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(root / "typo"));
}

TEST_F(PrepareDriveCTest, AFileWhereTheFolderShouldBeIsAnError) {
  FrontEndOptions options;
  const auto file = root / "plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  DriveConfig c;
  c.folder = file;
  options.config.drives.push_back(c);
  options.driveCGiven = true;

  EXPECT_NE(PrepareDriveC(options, nullptr, nullptr), "");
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

  EXPECT_NE(PrepareDriveC(options, nullptr, nullptr), "");  // a missing folder is not made
  EXPECT_FALSE(std::filesystem::exists(root / "ro"));

  std::filesystem::create_directory(root / "ro");
  EXPECT_EQ(PrepareDriveC(options, nullptr, nullptr), "");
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

}  // namespace
}  // namespace pc::console
