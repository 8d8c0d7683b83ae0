#include <set>

#include "dos_fixture.h"

namespace pc::testing {
namespace {

class DosFilesTest : public DosFixture {
 protected:
  void SetUp() override { Start(); }

  // Every name find first/next gives for `pattern` with `attributes`.
  std::set<std::string> Find(const std::string& pattern, uint16_t attributes) {
    std::set<std::string> names;
    Call(0x1A00, [](Regs& r) {
      r.ds = kScratch;
      r.dx = 0x0800;
    });
    Regs r = CallPath(0x4E00, pattern, [&](Regs& x) { x.cx = attributes; });
    while (!r.Carry()) {
      names.insert(machine->memory().ReadAsciiz(MakeFar(kScratch, 0x0800 + 0x1E), 13));
      r = Call(0x4F00);
    }
    lastFindError = r.ax;
    return names;
  }

  uint16_t lastFindError = 0;
};

TEST_F(DosFilesTest, WrittenFilesReadBackAndSeekFindsTheirEnd) {
  CreateFile("C:\\NOTES.TXT", "hello, world");
  EXPECT_EQ(HostText("NOTES.TXT"), "hello, world");

  Regs r = CallPath(0x3D00, "notes.txt");
  ASSERT_FALSE(r.Carry());
  uint16_t h = r.ax;
  r = Call(0x4202, [&](Regs& x) {
    x.bx = h;
    x.cx = 0;
    x.dx = 0;
  });
  EXPECT_EQ(r.ax, 12);
  Call(0x4200, [&](Regs& x) {
    x.bx = h;
    x.cx = 0;
    x.dx = 7;
  });
  r = Call(0x3F00, [&](Regs& x) {
    x.bx = h;
    x.cx = 100;
    x.ds = kScratch;
    x.dx = 0x2000;
  });
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(r.ax, 5);
  EXPECT_EQ(machine->memory().ReadAsciiz(MakeFar(kScratch, 0x2000), 5), "world");
  EXPECT_FALSE(Call(0x3E00, [&](Regs& x) { x.bx = h; }).Carry());
  EXPECT_EQ(Call(0x3E00, [&](Regs& x) { x.bx = h; }).ax, 6);  // closed twice
}

TEST_F(DosFilesTest, HostFilesAreFoundWhateverTheirCaseAndLongNamesByAnAlias) {
  std::ofstream(folder / "contacts.txt") << "x";
  std::ofstream(folder / "a long host name.text") << "x";
  EXPECT_EQ(Find("*.*", 0), (std::set<std::string>{"CONTACTS.TXT", "ALONGH~1.TEX"}));
  EXPECT_FALSE(CallPath(0x3D00, "Contacts.Txt").Carry());
}

TEST_F(DosFilesTest, FindFirstShowsHiddenAndSystemFilesOnlyWhenAskedFor) {
  CreateFile("PLAIN.TXT", "");
  CreateFile("HIDDEN.TXT", "", 0x02);
  CreateFile("SYSTEM.SYS", "", 0x04);
  CreateFile("RDONLY.TXT", "", 0x01);
  ASSERT_FALSE(CallPath(0x3900, "SUBDIR").Carry());

  EXPECT_EQ(Find("*.*", 0x00), (std::set<std::string>{"PLAIN.TXT", "RDONLY.TXT"}));
  EXPECT_EQ(Find("*.*", 0x02), (std::set<std::string>{"PLAIN.TXT", "RDONLY.TXT", "HIDDEN.TXT"}));
  EXPECT_EQ(Find("*.*", 0x04), (std::set<std::string>{"PLAIN.TXT", "RDONLY.TXT", "SYSTEM.SYS"}));
  EXPECT_EQ(Find("*.*", 0x16), (std::set<std::string>{"PLAIN.TXT", "RDONLY.TXT", "HIDDEN.TXT",
                                                      "SYSTEM.SYS", "SUBDIR"}));
  EXPECT_EQ(Find("*.TXT", 0x06), (std::set<std::string>{"PLAIN.TXT", "RDONLY.TXT", "HIDDEN.TXT"}));
  EXPECT_EQ(Find("SUBDIR\\*.*", 0x10), (std::set<std::string>{".", ".."}));
  EXPECT_EQ(Find("*.BAK", 0x16), (std::set<std::string>{}));
  EXPECT_EQ(lastFindError, 18);
  EXPECT_EQ(Find("NONE.TXT", 0), (std::set<std::string>{}));
  EXPECT_EQ(lastFindError, 2);
  EXPECT_EQ(Find("NODIR\\*.*", 0), (std::set<std::string>{}));
  EXPECT_EQ(lastFindError, 3);
}

TEST_F(DosFilesTest, AttributesAreKeptAcrossARestart) {
  CreateFile("KEEP.TXT", "data", 0x01 | 0x02);
  machine.reset();
  Start();

  Regs r = CallPath(0x4300, "KEEP.TXT");

  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(r.cx, 0x01 | 0x02 | 0x20);
  // The sidecar that keeps them is no file DOS shows.
  EXPECT_EQ(Find("*.*", 0x16), (std::set<std::string>{"KEEP.TXT"}));
}

TEST_F(DosFilesTest, ReadOnlyFilesCannotBeOpenedForWritingOrDeleted) {
  CreateFile("LOCKED.TXT", "keep me", 0x01);
  for (uint16_t mode : {0x3D01, 0x3D02}) {
    Regs r = CallPath(mode, "LOCKED.TXT");
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, 5);
  }
  Regs r = CallPath(0x3C00, "LOCKED.TXT");
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 5);
  r = CallPath(0x4100, "LOCKED.TXT");
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 5);
  EXPECT_FALSE(CallPath(0x3D00, "LOCKED.TXT").Carry());
  EXPECT_EQ(HostText("LOCKED.TXT"), "keep me");

  // ATTRIB -R, then it can go.
  ASSERT_FALSE(CallPath(0x4301, "LOCKED.TXT", [](Regs& x) { x.cx = 0; }).Carry());
  EXPECT_FALSE(CallPath(0x4100, "LOCKED.TXT").Carry());
  EXPECT_FALSE(std::filesystem::exists(folder / "LOCKED.TXT"));
}

TEST_F(DosFilesTest, RenameMovesAFileAndItsAttributes) {
  CreateFile("OLD.TXT", "x", 0x02);
  ASSERT_FALSE(CallPath(0x3900, "DIR").Carry());
  FarPtr to = Text(0x0400, "DIR\\NEW.TXT");

  Regs r = CallPath(0x5600, "OLD.TXT", [&](Regs& x) {
    x.es = to.segment;
    x.di = to.offset;
  });

  ASSERT_FALSE(r.Carry()) << r.ax;
  EXPECT_TRUE(std::filesystem::exists(folder / "DIR" / "NEW.TXT"));
  EXPECT_EQ(CallPath(0x4300, "DIR\\NEW.TXT").cx, 0x02 | 0x20);
  CreateFile("OTHER.TXT", "");
  to = Text(0x0400, "DIR\\NEW.TXT");
  r = CallPath(0x5600, "OTHER.TXT", [&](Regs& x) {
    x.es = to.segment;
    x.di = to.offset;
  });
  EXPECT_EQ(r.ax, 5);  // the target exists
}

TEST_F(DosFilesTest, CurrentDirectoryIsUsedForRelativePaths) {
  ASSERT_FALSE(CallPath(0x3900, "WORK").Carry());
  ASSERT_FALSE(CallPath(0x3B00, "work").Carry());
  CreateFile("IN.TXT", "x");
  EXPECT_TRUE(std::filesystem::exists(folder / "WORK" / "IN.TXT"));
  Regs r = Call(0x4700, [](Regs& x) {
    x.dx = 0;
    x.ds = kScratch;
    x.si = 0x0600;
  });
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(machine->memory().ReadAsciiz(MakeFar(kScratch, 0x0600)), "WORK");
  EXPECT_EQ(CallPath(0x3A00, "C:\\WORK").ax, 16);  // the current directory
  ASSERT_FALSE(CallPath(0x3B00, "..").Carry());
  EXPECT_EQ(CallPath(0x3A00, "WORK").ax, 5);  // not empty
}

struct EscapeCase {
  const char* name;
  const char* path;
  uint16_t error;
};

class DosPathEscapeTest : public DosFixture, public ::testing::WithParamInterface<EscapeCase> {};

// No path leaves the drive's folder, whatever it is made of: nothing is
// created or found outside it.
TEST_P(DosPathEscapeTest, StaysInsideTheDriveFolder) {
  std::filesystem::create_directories(folder / "drive" / "SUB");
  std::ofstream(folder / "SECRET.TXT") << "outside";
  config.drives[0].folder = folder / "drive";
  std::filesystem::create_directory_symlink(folder, folder / "drive" / "LINK");
  Start();

  Regs open = CallPath(0x3D00, GetParam().path);
  EXPECT_TRUE(open.Carry());
  EXPECT_EQ(open.ax, GetParam().error);
  Regs create = CallPath(0x3C00, std::string(GetParam().path) + "X");
  EXPECT_TRUE(create.Carry());
  EXPECT_EQ(HostText("SECRET.TXT"), "outside");
  EXPECT_FALSE(std::filesystem::exists(folder / "SECRET.TXTX"));
  EXPECT_FALSE(std::filesystem::exists(folder / "SECRET.TX"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DosPathEscapeTest,
    ::testing::Values(EscapeCase{"DotDotAtRoot", "..\\SECRET.TXT", 3},
                      EscapeCase{"DotDotFromSub", "C:\\SUB\\..\\..\\SECRET.TXT", 3},
                      EscapeCase{"HostSeparator", "../SECRET.TXT", 3},
                      EscapeCase{"HostAbsolute", "C:/SECRET.TXT", 3},
                      EscapeCase{"SymbolicLink", "C:\\LINK\\SECRET.TXT", 3},
                      EscapeCase{"DriveRelativeDotDot", "C:..\\SECRET.TXT", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFilesTest, DotDotInsideTheDriveStillWorks) {
  ASSERT_FALSE(CallPath(0x3900, "A").Carry());
  CreateFile("TOP.TXT", "t");
  EXPECT_FALSE(CallPath(0x3D00, "C:\\A\\..\\TOP.TXT").Carry());
  EXPECT_FALSE(CallPath(0x3D00, "A\\.\\..\\TOP.TXT").Carry());
}

TEST_F(DosFilesTest, LongNamesAreCutToEightDotThree) {
  CreateFile("LONGFILENAME.TEXT", "x");
  EXPECT_TRUE(std::filesystem::exists(folder / "LONGFILE.TEX"));
}

TEST_F(DosFilesTest, DevicesOpenByNameInPlaceOfFiles) {
  Regs r = CallPath(0x3D02, "NUL");
  ASSERT_FALSE(r.Carry());
  uint16_t h = r.ax;
  r = Call(0x4400, [&](Regs& x) { x.bx = h; });
  EXPECT_EQ(r.dx & 0x84, 0x84);
  EXPECT_FALSE(std::filesystem::exists(folder / "NUL"));
  r = CallPath(0x3C00, "C:\\NUL.TXT");  // a device whatever the extension
  ASSERT_FALSE(r.Carry());
  EXPECT_FALSE(std::filesystem::exists(folder / "NUL.TXT"));
}

TEST_F(DosFilesTest, HandlesRunOutAtTwenty) {
  CreateFile("ONE.TXT", "1");
  int opened = 0;
  Regs r;
  while (!(r = CallPath(0x3D00, "ONE.TXT")).Carry()) ++opened;
  EXPECT_EQ(opened, 20 - 3);  // three handles are the console
  EXPECT_EQ(r.ax, 4);
}

class DosEmsDeviceTest : public DosFixture {};

TEST_F(DosEmsDeviceTest, APublishedDeviceAnswersOpenAndIoctl) {
  devices.push_back({"EMMXXXX0", CharacterDeviceHooks{}});
  Start();

  Regs r = CallPath(0x3D02, "EMMXXXX0");
  ASSERT_FALSE(r.Carry());
  uint16_t h = r.ax;
  EXPECT_EQ(Call(0x4400, [&](Regs& x) { x.bx = h; }).dx, 0x80C0);
  EXPECT_EQ(Call(0x4407, [&](Regs& x) { x.bx = h; }).AL(), 0xFF);
  r = Call(0x440A, [&](Regs& x) { x.bx = h; });
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.dx & 0x8000, 0);
  EXPECT_FALSE(Call(0x3E00, [&](Regs& x) { x.bx = h; }).Carry());
}

TEST_F(DosEmsDeviceTest, ARemoteOrBusyDeviceSaysSo) {
  devices.push_back({"EMMXXXX0", CharacterDeviceHooks{0x80C0, false, true}});
  Start();
  uint16_t h = CallPath(0x3D02, "EMMXXXX0").ax;
  EXPECT_EQ(Call(0x4407, [&](Regs& x) { x.bx = h; }).AL(), 0x00);
  EXPECT_EQ(Call(0x440A, [&](Regs& x) { x.bx = h; }).dx & 0x8000, 0x8000);
}

TEST_F(DosEmsDeviceTest, WithoutTheDriverTheNameIsJustAFile) {
  std::ofstream(folder / "EMMXXXX0") << "not a driver";
  Start();
  Regs r = CallPath(0x3D02, "EMMXXXX0");
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(Call(0x4400, [&](Regs& x) { x.bx = r.ax; }).dx & 0x80, 0);
}

class DosDiskTest : public DosFixture {};

TEST_F(DosDiskTest, SizeLimitSetsFreeSpaceAndAFullDiskTakesWhatFits) {
  config.drives[0].sizeKb = 64;
  Start();
  Regs r = Call(0x3600, [](Regs& x) { x.dx = 0; });
  uint32_t cluster = uint32_t{r.ax} * r.cx;
  EXPECT_EQ(uint32_t{r.dx} * cluster, 64u * 1024);
  EXPECT_EQ(uint32_t{r.bx} * cluster, 64u * 1024);
  EXPECT_EQ(Call(0x3600, [](Regs& x) { x.dx = 4; }).ax, 0xFFFF);  // D: is no drive

  uint16_t h = CallPath(0x3C00, "BIG.DAT").ax;
  uint32_t written = 0;
  for (int i = 0; i < 5; ++i) {
    r = Call(0x4000, [&](Regs& x) {
      x.bx = h;
      x.cx = 0x4000;
      x.ds = kScratch;
      x.dx = 0;
    });
    ASSERT_FALSE(r.Carry());
    written += r.ax;
  }
  EXPECT_EQ(written, 64u * 1024);
  EXPECT_EQ(r.ax, 0);  // the last write found the disk full
  EXPECT_EQ(Call(0x3600, [](Regs& x) { x.dx = 3; }).bx, 0);
}

TEST_F(DosDiskTest, DiskTransfersTakeVirtualTime) {
  Start();
  CreateFile("DATA.BIN", std::string(50 * 1024, 'x'));
  uint16_t h = CallPath(0x3D00, "DATA.BIN").ax;
  Micros before = machine->cpu().Now();
  Call(0x3F00, [&](Regs& x) {
    x.bx = h;
    x.cx = 50 * 1024;
    x.ds = kScratch;
    x.dx = 0;
  });
  Micros took = machine->cpu().Now() - before;
  // A seek and 50 KB at about 500 KB/s.
  EXPECT_GE(took, 100 * kMicrosPerMs);
  EXPECT_LE(took, 150 * kMicrosPerMs);
}

// Reading on where the last read ended costs only the transfer; reading
// after a move of the file pointer costs the disk's access time as well.
TEST_F(DosDiskTest, OnlyAReadElsewhereInTheFilePaysTheAccessTime) {
  Start();
  CreateFile("DATA.BIN", std::string(16 * 1024, 'x'));
  const uint16_t h = CallPath(0x3D00, "DATA.BIN").ax;
  auto timedRead = [&] {
    const Micros before = machine->cpu().Now();
    Regs r = Call(0x3F00, [&](Regs& x) {
      x.bx = h;
      x.cx = 5 * 1024;
      x.ds = kScratch;
      x.dx = 0;
    });
    EXPECT_EQ(r.ax, 5 * 1024);
    return machine->cpu().Now() - before;
  };
  timedRead();
  const Micros onward = timedRead();
  ASSERT_FALSE(Call(0x4200, [&](Regs& x) {
                 x.bx = h;
                 x.cx = x.dx = 0;
               }).Carry());
  const Micros afterSeek = timedRead();
  EXPECT_LT(onward, Dos::kDiskAccessUs) << "5 KB at about 500 KB/s";
  EXPECT_GE(afterSeek - onward, Dos::kDiskAccessUs - kMicrosPerMs);
  EXPECT_LE(afterSeek - onward, Dos::kDiskAccessUs + kMicrosPerMs);
}

}  // namespace
}  // namespace pc::testing

namespace pc::testing {
namespace {

TEST_F(DosDiskTest, TheDriveFolderItselfMayBeALink) {
  std::filesystem::create_directory(folder / "real");
  std::ofstream(folder / "real" / "HERE.TXT") << "x";
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  config.drives[0].folder = folder / "link";
  Start();
  EXPECT_FALSE(CallPath(0x3D00, "HERE.TXT").Carry());
}

}  // namespace
}  // namespace pc::testing
