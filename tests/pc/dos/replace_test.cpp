// A file created over an existing one (function 3Ch on its name) takes the
// old file's place only when it is closed whole: a full disk, a host limit
// or a machine that stops first keeps the old file as it was.
#include <sys/stat.h>

#include "dos_fixture.h"
#include "file_size_limit.h"

namespace pc::testing {
namespace {

namespace fs = std::filesystem;

class ReplaceTest : public DosFixture {
 protected:
  static constexpr const char* kOld = "the old contents, whole\r\n";

  uint16_t CreateOver(const std::string& path) {
    Regs r = CallPath(0x3C00, path, [](Regs& x) { x.cx = 0; });
    EXPECT_FALSE(r.Carry());
    return r.ax;
  }
  // Writes `bytes` bytes of 'n'; the count DOS wrote.
  uint16_t WriteNew(uint16_t handle, uint16_t bytes) {
    machine->memory().Fill(Linear{kScratch} << 4 | 0x1000, bytes, 'n');
    return Call(0x4000,
                [&](Regs& x) {
                  x.bx = handle;
                  x.cx = bytes;
                  x.ds = kScratch;
                  x.dx = 0x1000;
                })
        .ax;
  }
  void Close(uint16_t handle) {
    EXPECT_FALSE(Call(0x3E00, [&](Regs& x) { x.bx = handle; }).Carry());
  }
  std::vector<std::string> HostNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ReplaceTest, TheNewFileTakesThePlaceOfTheOldAtTheClose) {
  std::ofstream(folder / "Old.txt") << kOld;
  fs::permissions(folder / "Old.txt", fs::perms::owner_read | fs::perms::owner_write);
  Start();
  uint16_t h = CreateOver("OLD.TXT");
  EXPECT_EQ(WriteNew(h, 100), 100);
  EXPECT_EQ(HostText("Old.txt"), kOld);  // until the close
  Close(h);

  EXPECT_EQ(HostText("Old.txt"), std::string(100, 'n'));
  EXPECT_EQ(fs::status(folder / "Old.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(HostNames(), std::vector<std::string>{"Old.txt"});
  Regs r = CallPath(0x4E00, "OLD.TXT", [](Regs& x) { x.cx = 0; });
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(machine->memory().Read16(dos->Dta().Plus(0x1A)), 100);  // the size DIR shows
}

// The copy that once destroyed OLD.TXT: a disk that fills up halfway.
struct FailureCase {
  const char* name;
  std::optional<uint32_t> driveKb;  // the drive's own size limit
  rlim_t hostLimitBytes;            // the host's file-size limit, 0 for none
};

class ReplaceFailureTest : public ReplaceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReplaceFailureTest, AWriteThatFellShortKeepsTheOldFile) {
  std::ofstream(folder / "OLD.TXT") << kOld;
  config.drives[0].sizeKb = GetParam().driveKb;
  Start();
  uint16_t h = CreateOver("OLD.TXT");
  uint16_t written = 0;
  {
    std::optional<FileSizeLimit> limit;
    if (GetParam().hostLimitBytes) limit.emplace(GetParam().hostLimitBytes);
    written = WriteNew(h, 0x8000);
  }
  EXPECT_LT(written, 0x8000);
  Close(h);

  EXPECT_EQ(HostText("OLD.TXT"), kOld);
  EXPECT_EQ(HostNames(), std::vector<std::string>{"OLD.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Failures, ReplaceFailureTest,
                         ::testing::Values(FailureCase{"DriveFull", 16, 0},
                                           FailureCase{"HostFileSizeLimit", std::nullopt, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// A machine stopped with the file still open is as a crash: the old file
// stays, and so do its attributes.
TEST_F(ReplaceTest, AFileNeverClosedLeavesTheOldOne) {
  Start();
  CreateFile("OLD.TXT", kOld, 0x02);
  uint16_t h = CreateOver("OLD.TXT");
  EXPECT_EQ(WriteNew(h, 100), 100);
  machine.reset();

  EXPECT_EQ(HostText("OLD.TXT"), kOld);
  Start();
  EXPECT_EQ(CallPath(0x4300, "OLD.TXT").cx, 0x22);
  EXPECT_EQ(HostNames(), (std::vector<std::string>{".dos-attributes", "OLD.TXT"}));
}

}  // namespace
}  // namespace pc::testing
