// The host folder drive under attack and bad luck: planted links, a full
// host disk, over-long paths, and files that change on the host while the
// PC runs.
#include <algorithm>

#include "dos_fixture.h"
#include "file_size_limit.h"
#include "pc/dos/host_folder_drive.h"

#include <sys/wait.h>
#include <unistd.h>

namespace pc::testing {
namespace {

namespace fs = std::filesystem;

class DriveSafetyTest : public DosFixture {
 protected:
  DriveSafetyTest() {
    outside = folder.string() + "-outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "victim.txt") << "01 TARGET.TXT\n";
  }
  ~DriveSafetyTest() override { fs::remove_all(outside); }

  Regs SetAttributes(const std::string& path, uint16_t attributes) {
    return CallPath(0x4301, path, [&](Regs& x) { x.cx = attributes; });
  }
  uint16_t AttributesOf(const std::string& path) { return CallPath(0x4300, path).cx; }
  std::string Victim() {
    std::ifstream in(outside / "victim.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path outside;
};

// The attribute file was once written to a fixed temporary name and read
// whatever its name pointed to.
TEST_F(DriveSafetyTest, TheAttributeFileIsNeverReadOrWrittenThroughALink) {
  fs::create_symlink(outside / "victim.txt", folder / ".dos-attributes.new");
  fs::create_symlink(outside / "victim.txt", folder / HostFolderDrive::kAttributeFile);
  std::ofstream(folder / "TARGET.TXT") << "t";
  Start();
  EXPECT_EQ(AttributesOf("TARGET.TXT"), 0x20);  // the linked file's marks are not taken

  ASSERT_FALSE(SetAttributes("TARGET.TXT", 0x01).Carry());

  EXPECT_EQ(Victim(), "01 TARGET.TXT\n");
  EXPECT_FALSE(fs::is_symlink(folder / HostFolderDrive::kAttributeFile));
  Start();  // a restart reads the drive's own file
  EXPECT_EQ(AttributesOf("TARGET.TXT"), 0x01);
}

TEST_F(DriveSafetyTest, ACreateThroughAPlantedLinkIsRefused) {
  fs::create_symlink(outside / "victim.txt", folder / "OUT.TXT");
  Start();
  EXPECT_TRUE(CallPath(0x3C00, "OUT.TXT").Carry());
  EXPECT_TRUE(CallPath(0x5B00, "OUT.TXT").Carry());
  EXPECT_EQ(Victim(), "01 TARGET.TXT\n");
}

// A full host disk stands in as the file size limit: the appended line, or
// the whole new attribute file, fails to go as it would on a full disk, at
// once or in the middle of the line (whose part that went is cut off again).
struct FullDiskCase {
  const char* name;
  bool roomForPartOfALine;
};

class DriveFullDiskTest : public DriveSafetyTest,
                          public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(DriveFullDiskTest, AnAttributeChangeTheHostCannotKeepFailsAndKeepsTheOldMarks) {
  Start();
  CreateFile("KEPT.TXT", "k");
  CreateFile("LATER.TXT", "l");
  ASSERT_FALSE(SetAttributes("KEPT.TXT", 0x01).Carry());
  std::string before = HostText(HostFolderDrive::kAttributeFile);

  Regs r;
  {
    FileSizeLimit full(GetParam().roomForPartOfALine ? before.size() + 4 : 4);
    r = SetAttributes("LATER.TXT", 0x02);
  }

  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 5);
  EXPECT_EQ(AttributesOf("LATER.TXT"), 0x20);  // the change did not happen
  EXPECT_EQ(HostText(HostFolderDrive::kAttributeFile), before);
  ASSERT_FALSE(SetAttributes("LATER.TXT", 0x04).Carry());  // room again
  Start();
  EXPECT_EQ(AttributesOf("KEPT.TXT"), 0x01);
  EXPECT_EQ(AttributesOf("LATER.TXT"), 0x04);
}

INSTANTIATE_TEST_SUITE_P(Disks, DriveFullDiskTest,
                         ::testing::Values(FullDiskCase{"NoRoom", false},
                                           FullDiskCase{"RoomForPartOfALine", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The attribute file grows by a line or so a change and is rewritten whole
// now and then; a restart at any point reads every mark as the last call
// left it.
TEST_F(DriveSafetyTest, ManyAttributeChangesAreAllKeptAcrossARestart) {
  Start();
  CreateFile("STAYS.TXT", "s", 0x01);
  CreateFile("FLIPS.TXT", "f");
  for (int i = 0; i < 300; ++i) {
    ASSERT_FALSE(SetAttributes("FLIPS.TXT", i % 2 ? 0x02 : 0x04).Carry()) << i;
  }
  CreateFile("GONE.TXT", "g", 0x02);
  ASSERT_FALSE(CallPath(0x4100, "GONE.TXT").Carry());
  const std::string text = HostText(HostFolderDrive::kAttributeFile);

  Start();

  EXPECT_EQ(AttributesOf("STAYS.TXT"), 0x21);
  EXPECT_EQ(AttributesOf("FLIPS.TXT"), 0x02);
  std::ofstream(folder / "GONE.TXT") << "made again on the host";
  EXPECT_EQ(AttributesOf("GONE.TXT"), 0x20);                  // the hidden mark went with the file
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 80);  // rewritten along the way
}

// A write cut short (a crash, a full disk) leaves a last line without its
// end: it is not read, and later lines do not run on from it.
TEST_F(DriveSafetyTest, ATornLastLineOfTheAttributeFileIsIgnored) {
  std::ofstream(folder / "A.TXT") << "a";
  std::ofstream(folder / "B.TXT") << "b";
  std::ofstream(folder / "C.TXT") << "c";
  std::ofstream(folder / HostFolderDrive::kAttributeFile) << "01 A.TXT\n02 B.T";
  Start();
  EXPECT_EQ(AttributesOf("A.TXT"), 0x01);
  EXPECT_EQ(AttributesOf("B.TXT"), 0x20);

  ASSERT_FALSE(SetAttributes("C.TXT", 0x04).Carry());
  Start();

  EXPECT_EQ(AttributesOf("A.TXT"), 0x01);
  EXPECT_EQ(AttributesOf("B.TXT"), 0x20);
  EXPECT_EQ(AttributesOf("C.TXT"), 0x04);
}

// DOS paths hold at most 127 bytes; the rest was once cut off, and the cut
// path named another file.
TEST_F(DriveSafetyTest, AnOverLongPathIsRefusedNotCut) {
  Start();
  std::string path = "C:\\";
  for (int i = 0; i < 62; ++i) path += ".\\";
  path += "LONGNAME.TXT";
  ASSERT_GT(path.size(), 127u);

  Regs r = CallPath(0x3C00, path);

  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 3);
  EXPECT_TRUE(fs::is_empty(folder));
  std::string longest = "C:\\";
  while (longest.size() + 2 + 12 <= 127) longest += ".\\";
  EXPECT_FALSE(CallPath(0x3C00, longest + "LONGNAME.TXT").Carry());  // just under the limit
}

// A path on a drive with no host folder behind it, or on no drive at all,
// reaches nothing: each path call says "path not found" and the drive's
// folder gets nothing.
struct NoDriveCase {
  const char* name;
  uint16_t ax;
  const char* path;
};

class DriveSafetyNoDriveTest : public DriveSafetyTest,
                               public ::testing::WithParamInterface<NoDriveCase> {};

TEST_P(DriveSafetyNoDriveTest, APathOnADriveWithoutAFolderIsNotFound) {
  Start();
  const NoDriveCase& c = GetParam();
  Regs r = CallPath(c.ax, c.path);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 3);
  EXPECT_TRUE(fs::is_empty(folder));
}

INSTANTIATE_TEST_SUITE_P(Calls, DriveSafetyNoDriveTest,
                         ::testing::Values(NoDriveCase{"Create", 0x3C00, "Q:\\NEW.TXT"},
                                           NoDriveCase{"Open", 0x3D00, "Q:\\OLD.TXT"},
                                           NoDriveCase{"MakeFolder", 0x3900, "Q:\\SUB"},
                                           NoDriveCase{"Attributes", 0x4300, "Q:\\OLD.TXT"},
                                           NoDriveCase{"NotALetter", 0x3C00, "[:\\NEW.TXT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Look-ups keep what they read of a folder; what the host changes in it
// while the PC runs is still seen.
TEST_F(DriveSafetyTest, FilesMadeOrRemovedOnTheHostWhileThePcRunsAreSeen) {
  fs::create_directory(folder / "Sub");
  Start();
  EXPECT_EQ(CallPath(0x3D00, "SUB\\LATER.TXT").ax, 2);  // the folder has been read

  std::ofstream(folder / "Sub" / "Later.Txt") << "made on the host";
  std::ofstream(folder / "Sub" / "lower.txt") << "made on the host";
  Regs r = CallPath(0x3D00, "SUB\\LATER.TXT");
  EXPECT_FALSE(r.Carry());
  EXPECT_FALSE(CallPath(0x3D00, "sub\\lower.txt").Carry());
  Call(0x3E00, [&](Regs& x) { x.bx = r.ax; });

  fs::remove(folder / "Sub" / "Later.Txt");
  EXPECT_EQ(CallPath(0x3D00, "SUB\\LATER.TXT").ax, 2);
}

// A folder whose stamps never move, as on a file system that keeps whole
// seconds (ext4 with small inodes) or two (FAT) when the host changes it
// within the same second; `sinceChange` is how long ago that was.
HostFolderDrive::TimeSource StillStamps(int64_t sinceChangeNs) {
  constexpr int64_t kStampNs = int64_t{1'700'000'000} * 1'000'000'000;
  return {[](const struct stat&) { return kStampNs; },
          [sinceChangeNs] { return kStampNs + sinceChangeNs; }};
}

// The host made Mixed<n>.Txt and DOS looked for MIXED<n>.TXT: the stamps
// said the folder was as read, and seven of eight were "not found". Read
// one second after a whole-second stamp, the folder may still change under
// the same stamp; read three seconds after, the stamp would have moved.
class StillStampsTest : public DriveSafetyTest, public ::testing::WithParamInterface<int> {};

TEST_P(StillStampsTest, ANameMadeOnTheHostIsFoundThoughTheFolderTimeStayed) {
  Start();
  dos->Drive(2)->SetTimeSource(StillStamps(int64_t{GetParam()} * 1'000'000'000));
  for (int n = 1; n <= 8; ++n) {
    const std::string dosName = "MIXED" + std::to_string(n) + ".TXT";
    EXPECT_EQ(CallPath(0x3D00, dosName).ax, 2);  // read before the host made it
    std::ofstream(folder / ("Mixed" + std::to_string(n) + ".Txt")) << "made on the host";
    Regs r = CallPath(0x3D00, dosName);
    ASSERT_FALSE(r.Carry()) << dosName;
    Call(0x3E00, [&](Regs& x) { x.bx = r.ax; });
  }
}

INSTANTIATE_TEST_SUITE_P(SecondsSinceTheStamp, StillStampsTest, ::testing::Values(1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "s"; });

// A process killed while it replaced the attribute file (or a file copied
// over) left its temporary; nineteen piled up after twenty-five kills.
TEST_F(DriveSafetyTest, TemporariesOfEndedProcessesAreRemovedWhenTheirFolderIsRead) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), alive = std::to_string(getppid());
  fs::create_directory(folder / "Sub");
  const std::vector<fs::path> stale = {folder / (".dos-attributes." + dead + ".3.new"),
                                       folder / (".OLD.TXT." + dead + ".0.new"),
                                       folder / "Sub" / (".NEW.BIN." + dead + ".12.new")};
  const std::vector<fs::path> kept = {folder / (".dos-attributes." + alive + ".3.new"),
                                      folder / ".notes.1.2.new.txt", folder / "Sub" / "keep.new"};
  for (const auto& p : stale) std::ofstream(p) << "partial";
  for (const auto& p : kept) std::ofstream(p) << "someone's";
  Start();
  EXPECT_EQ(CallPath(0x3D00, "SUB\\ABSENT.TXT").ax, 2);
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace
}  // namespace pc::testing
