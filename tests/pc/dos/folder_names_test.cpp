// What the drive keeps of a folder's names is read again whenever the folder
// may have changed on the host: its time moved, it is another folder now, or
// the last reading lay within the time stamp's grain of its time. Each rule
// is shown alone, with a file whose name only a new reading finds (a mixed
// case spelling, which the direct look for the usual spellings misses).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "pc/dos/host_folder_drive.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

class FolderNamesTest : public ::testing::Test {
 protected:
  FolderNamesTest() {
    std::string name = (fs::temp_directory_path() / "ringpick-folder-names-XXXXXX").string();
    root = ::mkdtemp(name.data());
    fs::create_directory(root / "Sub");
    drive = std::make_unique<HostFolderDrive>(DriveConfig{'C', root, false, std::nullopt});
  }
  ~FolderNamesTest() override { fs::remove_all(root); }

  static void SetTime(const fs::path& folder, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  }
  static void MakeHostFile(const fs::path& folder) {
    std::ofstream(folder / "Later.Txt") << "made on the host";
  }
  bool Sees() { return drive->Lookup({"SUB"}, "LATER.TXT").has_value(); }

  // Long before any reading, and long after.
  static constexpr time_t kLongAgo = 946684800;  // 2000-01-01
  static time_t Later() { return ::time(nullptr) + 3600; }

  fs::path root;
  std::unique_ptr<HostFolderDrive> drive;
};

TEST_F(FolderNamesTest, AFolderWhoseTimeMovedIsReadAgain) {
  SetTime(root / "Sub", kLongAgo);
  ASSERT_FALSE(Sees());  // the names are read and kept

  MakeHostFile(root / "Sub");  // the folder's time moves to now
  EXPECT_TRUE(Sees());
}

// Time stamps are coarser than the changes on some file systems: a file made
// just after a reading may leave the folder's time as it was.
TEST_F(FolderNamesTest, AReadingWithinTheTimesGrainIsNotTrusted) {
  const time_t stamp = Later();
  SetTime(root / "Sub", stamp);
  ASSERT_FALSE(Sees());

  MakeHostFile(root / "Sub");
  SetTime(root / "Sub", stamp);
  EXPECT_TRUE(Sees());
}

TEST_F(FolderNamesTest, AFolderReplacedByAnotherOfTheSameTimeIsReadAgain) {
  SetTime(root / "Sub", kLongAgo);
  ASSERT_FALSE(Sees());

  fs::rename(root / "Sub", root / "Gone");
  fs::create_directory(root / "Sub");
  MakeHostFile(root / "Sub");
  SetTime(root / "Sub", kLongAgo);
  EXPECT_TRUE(Sees());
}

}  // namespace
}  // namespace pc
