#include <set>

#include "dos_fixture.h"
#include "pc/dos/dos_layout.h"

namespace pc::testing {
namespace {

class DosSystemTest : public DosFixture {
 protected:
  Memory& mem() { return machine->memory(); }
  uint16_t OpenFile(const std::string& name, uint16_t ax = 0x3D02) {
    Regs r = CallPath(ax, name);
    EXPECT_FALSE(r.Carry()) << name;
    return r.ax;
  }
};

// What each IOCTL subfunction answers for the console, a disk file and a
// drive, after the published table of subfunctions.
enum class Target { Console, File, Drive };
struct IoctlCase {
  const char* name;
  uint16_t ax;
  Target target;
  uint8_t drive;  // BL for the drive calls
  bool carry;
  uint16_t ax_or_error;  // the error with carry, else AX when `checkAx`
  bool checkAx;
  uint16_t dxMask, dx;  // DX & dxMask == dx
};

class DosIoctlTest : public DosSystemTest, public ::testing::WithParamInterface<IoctlCase> {};

TEST_P(DosIoctlTest, AnswersAsTheTableSays) {
  config.dosMajor = 3;
  config.dosMinor = 30;
  Start();
  const IoctlCase& c = GetParam();
  uint16_t handle = 0;
  if (c.target == Target::File) {
    CreateFile("FILE.TXT", "x");
    handle = OpenFile("FILE.TXT");
  }
  Regs r = Call(c.ax, [&](Regs& x) {
    x.bx = c.target == Target::Drive ? c.drive : handle;
    x.cx = 3;
    x.dx = 0;
  });
  EXPECT_EQ(r.Carry(), c.carry);
  if (c.carry || c.checkAx) {
    EXPECT_EQ(r.ax, c.ax_or_error);
  }
  EXPECT_EQ(r.dx & c.dxMask, c.dx);
}

INSTANTIATE_TEST_SUITE_P(
    Subfunctions, DosIoctlTest,
    ::testing::Values(
        IoctlCase{"ConsoleIsAnInputAndOutputDevice", 0x4400, Target::Console, 0, false, 0, false,
                  0x0083, 0x0083},
        IoctlCase{"FileGivesItsDriveAndNotWritten", 0x4400, Target::File, 0, false, 0, false,
                  0x00FF, 0x0042},
        IoctlCase{"NoControlStringsForTheConsole", 0x4402, Target::Console, 0, true, 1, false, 0,
                  0},
        IoctlCase{"NoControlStringsForAFile", 0x4403, Target::File, 0, true, 1, false, 0, 0},
        IoctlCase{"NoControlStringsForADrive", 0x4404, Target::Drive, 3, true, 1, false, 0, 0},
        IoctlCase{"ControlStringsOfAMissingDrive", 0x4405, Target::Drive, 1, true, 15, false, 0, 0},
        IoctlCase{"FileInputReady", 0x4406, Target::File, 0, false, 0x44FF, true, 0, 0},
        IoctlCase{"FileOutputReady", 0x4407, Target::File, 0, false, 0x44FF, true, 0, 0},
        IoctlCase{"DriveIsFixed", 0x4408, Target::Drive, 0, false, 1, true, 0, 0},
        IoctlCase{"MissingDriveIsError15", 0x4408, Target::Drive, 1, true, 15, false, 0, 0},
        IoctlCase{"DriveIsLocal", 0x4409, Target::Drive, 3, false, 0, false, 0xFFFF, 0},
        IoctlCase{"HandleIsLocal", 0x440A, Target::Console, 0, false, 0, false, 0x8000, 0},
        IoctlCase{"RetryCountIsTaken", 0x440B, Target::Drive, 0, false, 0, false, 0, 0},
        IoctlCase{"OneLetterPerDrive", 0x440E, Target::Drive, 3, false, 0x4400, true, 0, 0},
        IoctlCase{"UnknownSubfunction", 0x4420, Target::Console, 0, true, 1, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosSystemTest, TemporaryFilesGetFreshHexadecimalNames) {
  Start();
  ASSERT_FALSE(CallPath(0x3900, "TMP").Carry());
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    Regs r = CallPath(0x5A00, "C:\\TMP\\", [](Regs& x) { x.cx = 0; });
    ASSERT_FALSE(r.Carry()) << r.ax;
    std::string path = mem().ReadAsciiz(MakeFar(kScratch, 0), 80);
    ASSERT_EQ(path.size(), 15u) << path;
    EXPECT_EQ(path.substr(0, 7), "C:\\TMP\\");
    EXPECT_EQ(path.find_first_not_of("0123456789ABCDEF", 7), std::string::npos) << path;
    names.insert(path);
    EXPECT_TRUE(std::filesystem::exists(folder / "TMP" / path.substr(7)));
    Call(0x3E00, [&](Regs& x) { x.bx = r.ax; });
  }
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(DosSystemTest, ALockedRegionRefusesAnOverlappingLockUntilItIsUnlocked) {
  Start();
  CreateFile("SHARED.DAT", std::string(100, 'x'));
  uint16_t a = OpenFile("SHARED.DAT");
  uint16_t b = OpenFile("SHARED.DAT");
  auto lock = [&](uint16_t handle, uint8_t al, uint16_t start, uint16_t length) {
    return Call(static_cast<uint16_t>(0x5C00 | al), [&](Regs& x) {
      x.bx = handle;
      x.cx = 0;
      x.dx = start;
      x.si = 0;
      x.di = length;
    });
  };
  EXPECT_FALSE(lock(a, 0, 10, 20).Carry());
  Regs refused = lock(b, 0, 25, 10);
  EXPECT_TRUE(refused.Carry());
  EXPECT_EQ(refused.ax, 33);
  EXPECT_EQ(Call(0x5900).BH(), 10);     // class: locked
  EXPECT_EQ(lock(a, 1, 10, 5).ax, 33);  // not a lock as it was made
  EXPECT_FALSE(lock(a, 1, 10, 20).Carry());
  EXPECT_FALSE(lock(b, 0, 0, 100).Carry());
  Call(0x3E00, [&](Regs& x) { x.bx = b; });  // closing takes its locks away
  EXPECT_FALSE(lock(a, 0, 0, 100).Carry());
}

TEST_F(DosSystemTest, CountryInformationIsTheUnitedStatesInEachVersionsLayout) {
  config.dosMajor = 3;
  config.dosMinor = 30;
  Start();
  Regs r = Call(0x3800, [](Regs& x) {
    x.ds = kScratch;
    x.dx = 0x0100;
  });
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(mem().ReadAsciiz(MakeFar(kScratch, 0x0102), 5), "$");
  EXPECT_EQ(mem().ReadAsciiz(MakeFar(kScratch, 0x0107), 2), ",");
  EXPECT_EQ(mem().ReadAsciiz(MakeFar(kScratch, 0x010B), 2), "-");
  // The case map routine upper-cases the code page's letters.
  FarPtr caseMap = mem().ReadFar(MakeFar(kScratch, 0x0112).ToLinear());
  Cpu& c = machine->cpu();
  c.r.SetAL(0x81);  // u with diaeresis
  c.CallFar(caseMap);
  EXPECT_EQ(c.r.AL(), 0x9A);

  r = Call(0x6501, [](Regs& x) {
    x.bx = 0xFFFF;
    x.dx = 0xFFFF;
    x.es = kScratch;
    x.di = 0x0200;
    x.cx = 64;
  });
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(r.cx, 41);
  EXPECT_EQ(mem().Read8(MakeFar(kScratch, 0x0200)), 1);
  EXPECT_EQ(mem().Read16(MakeFar(kScratch, 0x0201)), 0x26);
  EXPECT_EQ(mem().Read16(MakeFar(kScratch, 0x0203)), 1);
  EXPECT_EQ(mem().Read16(MakeFar(kScratch, 0x0205)), 437);
  EXPECT_EQ(Call(0x6601).bx, 437);
  EXPECT_EQ(Call(0x3801 + 0x40).ax, 2);  // no such country
}

TEST_F(DosSystemTest, DosTwoCountryInformationIsItsShortForm) {
  config.dosMajor = 2;
  config.dosMinor = 11;
  Start();
  mem().Fill(MakeFar(kScratch, 0x0100).ToLinear(), 34, 0x55);
  ASSERT_FALSE(Call(0x3800, [](Regs& x) {
                 x.ds = kScratch;
                 x.dx = 0x0100;
               }).Carry());
  EXPECT_EQ(mem().ReadAsciiz(MakeFar(kScratch, 0x0102), 2), "$");
  EXPECT_EQ(mem().ReadAsciiz(MakeFar(kScratch, 0x0104), 2), ",");
  EXPECT_EQ(mem().ReadAsciiz(MakeFar(kScratch, 0x0106), 2), ".");
  EXPECT_EQ(mem().Read8(MakeFar(kScratch, 0x0120)), 0x55);  // 32 bytes only
  EXPECT_EQ(Call(0x6501).ax, 1);                            // no extended information before 3.30
}

// A host folder has no sectors: its layout is given as free space reports it,
// and reading its sectors fails cleanly.
TEST_F(DosSystemTest, DriveLayoutMatchesFreeSpaceAndAbsoluteReadsFail) {
  config.dosMajor = 3;
  config.dosMinor = 30;
  Start();
  Regs space = Call(0x3600, [](Regs& x) { x.SetDL(3); });
  Regs info = Call(0x1C00, [](Regs& x) { x.SetDL(3); });
  EXPECT_EQ(info.AL(), space.ax);
  EXPECT_EQ(info.cx, space.cx);
  EXPECT_EQ(info.dx, space.dx);
  EXPECT_EQ(mem().Read8(MakeFar(info.ds, info.bx)), 0xF8);

  Regs dpb = Call(0x3200, [](Regs& x) { x.SetDL(0); });
  ASSERT_EQ(dpb.AL(), 0);
  FarPtr p = MakeFar(dpb.ds, dpb.bx);
  EXPECT_EQ(mem().Read8(p), 2);  // C:
  EXPECT_EQ(mem().Read16(p.Plus(2)), 512);
  EXPECT_EQ(mem().Read8(p.Plus(4)) + 1, space.ax);
  EXPECT_EQ(mem().Read16(p.Plus(0x0D)), space.dx + 1);
  EXPECT_EQ(mem().Read8(p.Plus(0x16)), 0xF8);
  EXPECT_EQ(mem().Read16(p.Plus(0x1E)), space.bx);  // free clusters
  EXPECT_EQ(Call(0x3200, [](Regs& x) { x.SetDL(1); }).AL(), 0xFF);

  Cpu& c = machine->cpu();
  for (uint8_t vector : {0x25, 0x26}) {
    c.r.ax = 2;  // C:
    c.r.cx = 1;
    c.r.dx = 0;
    c.r.SetCarry(false);
    c.Int(vector);
    EXPECT_TRUE(c.r.Carry());
    EXPECT_EQ(c.r.AL(), 2);  // drive not ready
  }
}

TEST_F(DosSystemTest, ProgramsMakeTheirOwnPsps) {
  Start();
  constexpr uint16_t kNew = kScratch + 0x100;
  Call(0x2600, [](Regs& x) { x.dx = kNew; });
  const Psp& made = mem().Ref<Psp>(MakeFar(kNew, 0));
  EXPECT_EQ(made.int20[0], 0xCD);
  EXPECT_EQ(FarPtr(made.handleTable), MakeFar(kNew, 0x18));
  EXPECT_EQ(dos->CurrentPsp(), Dos::kRootPspSegment);

  constexpr uint16_t kChild = kScratch + 0x200;
  auto& console = mem().Ref<OpenFileEntry>(MakeFar(Dos::kSegment, dos_layout::kOpenFileTable));
  uint16_t before = console.refCount;
  Call(0x5500, [](Regs& x) {
    x.dx = kChild;
    x.si = kChild + 0x100;
  });
  EXPECT_EQ(dos->CurrentPsp(), kChild);
  const Psp& child = mem().Ref<Psp>(MakeFar(kChild, 0));
  EXPECT_EQ(child.parentPsp, Dos::kRootPspSegment);
  EXPECT_EQ(child.memoryEnd, kChild + 0x100);
  EXPECT_EQ(console.refCount, before + 3);  // standard input, output and error inherited
}

TEST_F(DosSystemTest, OemFunctionsGoToTheHandlerFunctionF8hSet) {
  Start();
  int calls = 0;
  FarPtr handler = MakeFar(kBiosSegment, 0x0700);
  machine->code().Register(handler, "oem", [&](Cpu& c) {
    ++calls;
    c.r.bx = 0x1234;
  });
  Call(0xF800, [&](Regs& x) {
    x.ds = handler.segment;
    x.dx = handler.offset;
  });
  EXPECT_EQ(Call(0xF900).bx, 0x1234);
  EXPECT_EQ(calls, 1);
  Call(0xF800, [](Regs& x) {
    x.ds = 0xFFFF;
    x.dx = 0xFFFF;
  });
  EXPECT_EQ(Call(0xFA00).ax, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace pc::testing
