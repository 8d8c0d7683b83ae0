#include <algorithm>
#include <cstdio>

#include "dos_fixture.h"

namespace pc::testing {
namespace {

class DosConsoleTest : public DosFixture {
 protected:
  void SetUp() override { Start(); }

  // Hooks interrupt `vector` with `fn` at a free code address.
  void Hook(uint8_t vector, CodeFn fn) {
    FarPtr at = MakeFar(kBiosSegment, static_cast<uint16_t>(0x0100 + vector * 0x10));
    machine->code().Register(at, "test hook", std::move(fn));
    machine->memory().SetVector(vector, at);
  }

  // Reads handle 0 (the console) into kScratch:offset.
  Regs ReadStandardInput(uint16_t offset, uint16_t count) {
    return Call(0x3F00, [&](Regs& x) {
      x.bx = 0;
      x.cx = count;
      x.ds = kScratch;
      x.dx = offset;
    });
  }

  std::string LineAt(uint16_t offset) {
    Memory& m = machine->memory();
    uint8_t n = m.Read8(MakeFar(kScratch, static_cast<uint16_t>(offset + 1)));
    std::string s;
    for (uint8_t i = 0; i < n; ++i) {
      s += static_cast<char>(m.Read8(MakeFar(kScratch, static_cast<uint16_t>(offset + 2 + i))));
    }
    return s;
  }

  Regs BufferedInput(uint8_t max) {
    machine->memory().Write8(MakeFar(kScratch, 0x0300), max);
    return Call(0x0A00, [](Regs& r) {
      r.ds = kScratch;
      r.dx = 0x0300;
    });
  }
};

TEST_F(DosConsoleTest, OutputGoesThroughInt29ToTheVideoBiosWithTabStops) {
  machine->memory().CopyIn(Linear{kScratch} << 4,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("ab\tc$"), 5));
  Call(0x0900, [](Regs& r) {
    r.ds = kScratch;
    r.dx = 0;
  });
  Call(0x0200, [](Regs& r) { r.dx = 'Z'; });
  EXPECT_EQ(screen, "ab      cZ");

  // A program's own int 29h keeps every register.
  Cpu& c = machine->cpu();
  c.r.ax = 0x4151;  // 'Q', with AH as the caller left it
  c.r.bx = 0x1234;
  c.Int(0x29);
  EXPECT_EQ(c.r.ax, 0x4151);
  EXPECT_EQ(c.r.bx, 0x1234);
  EXPECT_EQ(screen, "ab      cZQ");
}

TEST_F(DosConsoleTest, HandlesOneAndTwoWriteToTheConsole) {
  machine->memory().WriteAsciiz(MakeFar(kScratch, 0), "out");
  for (uint16_t handle : {1, 2}) {
    Regs r = Call(0x4000, [&](Regs& x) {
      x.bx = handle;
      x.cx = 3;
      x.ds = kScratch;
      x.dx = 0;
    });
    EXPECT_EQ(r.ax, 3);
  }
  EXPECT_EQ(screen, "outout");
}

TEST_F(DosConsoleTest, BufferedInputEditsTheLineAndEchoesIt) {
  Type("AB\bC\r");
  BufferedInput(10);
  EXPECT_EQ(LineAt(0x0300), "AC");
  EXPECT_EQ(machine->memory().Read8(MakeFar(kScratch, 0x0304)), '\r');
  EXPECT_EQ(screen, "AB\b \bC\r");
}

// F6 types Ctrl+Z on a PC keyboard, so that COPY CON ends; other extended
// keys edit nothing.
TEST_F(DosConsoleTest, F6InALineIsCtrlZ) {
  constexpr uint16_t kF1 = 0x3B00, kF6 = 0x4000;
  Type("A");
  keys.push_back(kF6);
  keys.push_back(kF1);
  Type("\r");
  BufferedInput(10);
  EXPECT_EQ(LineAt(0x0300), "A\x1A");
  EXPECT_EQ(screen, "A^Z\r");
}

TEST_F(DosConsoleTest, BufferedInputBeepsWhenFull) {
  Type("ABCD\r");
  BufferedInput(3);
  EXPECT_EQ(LineAt(0x0300), "AB");
  EXPECT_EQ(screen, "AB\a\a\r");
}

TEST_F(DosConsoleTest, WaitingForALineCallsInt28WithInDosAtOne) {
  std::vector<uint8_t> inDosSeen;
  Hook(0x28, [&](Cpu&) { inDosSeen.push_back(dos->InDos()); });
  // The key comes later in virtual time; DOS idles until then.
  machine->scheduler().In(100 * kMicrosPerMs, [this] { Type("X\r"); });

  BufferedInput(10);

  EXPECT_EQ(LineAt(0x0300), "X");
  ASSERT_FALSE(inDosSeen.empty());
  for (uint8_t v : inDosSeen) EXPECT_EQ(v, 1);
  EXPECT_GE(machine->cpu().Now(), 100 * kMicrosPerMs);
  EXPECT_EQ(dos->InDos(), 0);
}

TEST_F(DosConsoleTest, KeysAreReadThroughInt16SoAHookSeesThem) {
  std::vector<uint8_t> functions;
  FarPtr bios = machine->memory().Vector(0x16);
  Hook(0x16, [&, bios](Cpu& c) {
    functions.push_back(c.r.AH());
    c.JumpFar(bios);
  });
  Type("q");
  Regs r = Call(0x0800);
  EXPECT_EQ(r.AL(), 'q');
  EXPECT_EQ(functions, (std::vector<uint8_t>{0x01, 0x00}));
}

TEST_F(DosConsoleTest, ExtendedKeysComeAsZeroThenTheScanCode) {
  keys.push_back(0x4800);  // up arrow
  EXPECT_EQ(Call(0x0700).AL(), 0);
  EXPECT_EQ(Call(0x0700).AL(), 0x48);
}

TEST_F(DosConsoleTest, DirectConsoleInputDoesNotWait) {
  Regs r = Call(0x0600, [](Regs& x) { x.dx = 0xFF; });
  EXPECT_TRUE(r.ZeroFlag());
  Type("k");
  r = Call(0x0600, [](Regs& x) { x.dx = 0xFF; });
  EXPECT_FALSE(r.ZeroFlag());
  EXPECT_EQ(r.AL(), 'k');
  EXPECT_EQ(screen, "");
}

TEST_F(DosConsoleTest, CtrlCCallsInt23AndTheCallStartsAgainAfterAnIret) {
  int breaks = 0;
  Hook(0x23, [&](Cpu&) { ++breaks; });
  Type("\x03Y");
  Regs r = Call(0x0100);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(r.AL(), 'Y');
  EXPECT_EQ(screen, "^C\r\nY");
}

TEST_F(DosConsoleTest, CtrlCEndsTheProgramWhenInt23SaysSo) {
  AddProgram("BREAKME", [](const ProgramRun& run) {
    Dos21(run.platform.cpu(), 0x0100);
    ADD_FAILURE() << "still running after Ctrl-C";
  });
  machine.reset();
  Start();
  Type("\x03");
  ASSERT_FALSE(Exec("BREAKME.EXE").Carry());
  EXPECT_EQ(Call(0x4D00).ax, 0x0100);  // ended by Ctrl-C
}

TEST_F(DosConsoleTest, ReadingTheConsoleHandleGivesALineWithItsLineEnd) {
  Type("hi\r");
  EXPECT_EQ(ReadStandardInput(0, 3).ax, 3);
  EXPECT_EQ(ReadStandardInput(3, 10).ax, 1);
  EXPECT_EQ(machine->memory().ReadAsciiz(MakeFar(kScratch, 0), 4), "hi\r\n");
}

TEST_F(DosConsoleTest, ALineOfCtrlZIsTheEndOfTheConsoleHandlesInput) {
  // Filters reading standard input from the keyboard stop there.
  Type("\x1a\rok\r");
  Regs r = ReadStandardInput(0, 10);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(ReadStandardInput(0, 10).ax, 4);
  EXPECT_EQ(machine->memory().ReadAsciiz(MakeFar(kScratch, 0), 4), "ok\r\n");
}

// Function 0Ch empties the type-ahead, then serves the input function AL
// names; any other AL only empties it.
struct FlushCase {
  const char* name;
  uint8_t next;        // AL
  uint16_t dx;         // 06h reads with DL FFh; 0Ah's buffer is at DS:DX
  uint8_t al;          // AL after a character function
  const char* line;    // what 0Ah leaves in its buffer; null for the others
  const char* screen;  // what was echoed
};

class DosFlushAndReadTest : public DosConsoleTest,
                            public ::testing::WithParamInterface<FlushCase> {};

TEST_P(DosFlushAndReadTest, TheTypeAheadGoesAndTheNamedFunctionReads) {
  const FlushCase& c = GetParam();
  Type("old");
  machine->scheduler().In(100 * kMicrosPerMs, [this] { Type("y\r"); });
  machine->memory().Write8(MakeFar(kScratch, 0x0300), 10);

  Regs r = Call(static_cast<uint16_t>(0x0C00 | c.next), [&](Regs& x) {
    x.ds = kScratch;
    x.dx = c.dx;
  });

  EXPECT_EQ(std::count(keys.begin(), keys.end(), 'o'), 0);
  if (c.line) {
    EXPECT_EQ(LineAt(0x0300), c.line);
  } else {
    EXPECT_EQ(r.AL(), c.al);
  }
  EXPECT_EQ(screen, c.screen);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, DosFlushAndReadTest,
    ::testing::Values(FlushCase{"ReadWithEcho", 0x01, 0x0300, 'y', nullptr, "y"},
                      FlushCase{"DirectInputFindsNothing", 0x06, 0x00FF, 0x00, nullptr, ""},
                      FlushCase{"ReadRaw", 0x07, 0x0300, 'y', nullptr, ""},
                      FlushCase{"ReadChecked", 0x08, 0x0300, 'y', nullptr, ""},
                      FlushCase{"BufferedLine", 0x0A, 0x0300, 0, "y", "y\r"},
                      FlushCase{"OutputIsNoInputFunction", 0x02, 0x0300, 0x00, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An extended key half read (07h gave its zero) goes with the type-ahead:
// its scan code is not what the function after the flush reads.
TEST_F(DosConsoleTest, FlushDropsTheScanCodeOfAHalfReadExtendedKey) {
  keys.push_back(0x3B00);  // F1
  EXPECT_EQ(Call(0x0700).AL(), 0x00);
  Regs r = Call(0x0C06, [](Regs& x) { x.dx = 0x00FF; });
  EXPECT_TRUE(r.ZeroFlag()) << "nothing to read; AL " << int{r.AL()};
}

class DosCriticalErrorTest : public DosFixture {
 protected:
  void Protect() {
    std::ofstream(folder / "OLD.TXT") << "old";
    config.drives[0].writeProtected = true;
    Start();
  }

  void Answer(std::vector<uint8_t> answers) {
    FarPtr at = MakeFar(kBiosSegment, 0x0400);
    machine->code().Register(at, "critical error", [this, answers](Cpu& c) {
      seen.push_back({c.r.AH(), c.r.AL(), static_cast<uint8_t>(c.r.di),
                      machine->memory().Read8(dos->CriticalErrorAddress()), dos->InDos()});
      c.r.SetAL(answers[std::min(seen.size(), answers.size()) - 1]);
    });
    machine->memory().SetVector(0x24, at);
  }

  Regs WriteOld() {
    Regs r = CallPath(0x3D01, "OLD.TXT");
    EXPECT_FALSE(r.Carry());
    uint16_t h = r.ax;
    return Call(0x4000, [&](Regs& x) {
      x.bx = h;
      x.cx = 3;
      x.ds = kScratch;
      x.dx = 0x100;
    });
  }

  struct Seen {
    uint8_t ah, al, code, criticalFlag, inDos;
  };
  std::vector<Seen> seen;
};

TEST_F(DosCriticalErrorTest, AWriteToAProtectedDriveRaisesInt24AndFailGivesError83) {
  Protect();
  Answer({3});

  Regs r = WriteOld();

  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 83);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ah & 0x01, 0x01);  // a write
  EXPECT_EQ(seen[0].ah & 0x38, 0x38);  // fail, retry and ignore allowed
  EXPECT_EQ(seen[0].al, 2);            // drive C:
  EXPECT_EQ(seen[0].code, 0);          // write protect
  EXPECT_EQ(seen[0].criticalFlag, 1);
  EXPECT_EQ(seen[0].inDos, 0);
  EXPECT_EQ(HostText("OLD.TXT"), "old");
  EXPECT_EQ(machine->memory().Read8(dos->CriticalErrorAddress()), 0);
}

TEST_F(DosCriticalErrorTest, RetryAsksAgainAndIgnorePretendsTheWriteHappened) {
  Protect();
  Answer({1, 1, 0});

  Regs r = WriteOld();

  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(HostText("OLD.TXT"), "old");
}

TEST_F(DosCriticalErrorTest, CreateAndDeleteOnAProtectedDriveFail) {
  Protect();
  Answer({3});
  EXPECT_EQ(CallPath(0x3C00, "NEW.TXT").ax, 83);
  EXPECT_EQ(CallPath(0x4100, "OLD.TXT").ax, 83);
  EXPECT_FALSE(std::filesystem::exists(folder / "NEW.TXT"));
  EXPECT_TRUE(std::filesystem::exists(folder / "OLD.TXT"));
  EXPECT_FALSE(CallPath(0x3D00, "OLD.TXT").Carry());  // reading is fine
}

TEST_F(DosCriticalErrorTest, AbortEndsTheProgram) {
  std::ofstream(folder / "OLD.TXT") << "old";
  config.drives[0].writeProtected = true;
  AddProgram("WRITER", [](const ProgramRun& run) {
    Processor& c = run.platform.cpu();
    run.platform.memory().WriteAsciiz(MakeFar(run.psp, 0x90), "NEW.TXT");
    Dos21(c, 0x3C00, [&](Regs& r) {
      r.ds = run.psp;
      r.dx = 0x90;
      r.cx = 0;
    });
    ADD_FAILURE() << "still running after abort";
  });
  Start();
  Answer({2});
  ASSERT_FALSE(Exec("WRITER.EXE").Carry());
  EXPECT_EQ(Call(0x4D00).ax, 0x0200);
}

TEST_F(DosCriticalErrorTest, DosTwoHasNoFailAndAbortsInstead) {
  config.dosMajor = 2;
  config.dosMinor = 10;
  std::ofstream(folder / "OLD.TXT") << "old";
  config.drives[0].writeProtected = true;
  AddProgram("WRITER", [](const ProgramRun& run) {
    Processor& c = run.platform.cpu();
    run.platform.memory().WriteAsciiz(MakeFar(run.psp, 0x90), "NEW.TXT");
    Dos21(c, 0x3C00, [&](Regs& r) {
      r.ds = run.psp;
      r.dx = 0x90;
      r.cx = 0;
    });
  });
  Start();
  Answer({3});
  ASSERT_FALSE(Exec("WRITER.EXE").Carry());
  EXPECT_EQ(Call(0x4D00).ax, 0x0200);
  EXPECT_EQ(seen[0].ah & 0x08, 0);
}

struct VersionCase {
  const char* name;
  uint8_t major, minor;
};

class DosVersionTest : public DosFixture, public ::testing::WithParamInterface<VersionCase> {};

// The critical-error flag where a resident program derives it from the
// InDOS address and the version, as resident programs of the period did.
TEST_P(DosVersionTest, TheCriticalErrorFlagIsWhereTheVersionKeepsIt) {
  config.dosMajor = GetParam().major;
  config.dosMinor = GetParam().minor;
  Start();
  Regs v = Call(0x3000);
  EXPECT_EQ(v.AL(), GetParam().major);
  EXPECT_EQ(v.AH(), GetParam().minor);
  Regs r = Call(0x3400);
  FarPtr inDos{r.bx, r.es};
  EXPECT_EQ(inDos, dos->InDosAddress());
  uint8_t major = GetParam().major, minor = GetParam().minor;
  FarPtr derived = inDos;
  if (major == 2) {
    derived = inDos.Plus(1);
  } else if (major == 3 && minor == 0) {
    derived = inDos.offset == 0x019C
                  ? inDos.Plus(0xFFFF)
                  : FarPtr{static_cast<uint16_t>(inDos.offset - 0x01AA), inDos.segment};
  } else if ((major == 3 && minor >= 10) || major == 4) {
    derived = inDos.Plus(0xFFFF);
  }
  if (derived != inDos) {
    EXPECT_EQ(derived, dos->CriticalErrorAddress());
  }
  // Wherever it is, it is not InDOS itself, so both can be watched.
  EXPECT_NE(dos->CriticalErrorAddress(), inDos);
}

INSTANTIATE_TEST_SUITE_P(Versions, DosVersionTest,
                         ::testing::Values(VersionCase{"Dos211", 2, 11},
                                           VersionCase{"Dos300", 3, 0}, VersionCase{"Dos305", 3, 5},
                                           VersionCase{"Dos330", 3, 30},
                                           VersionCase{"Dos401", 4, 1}, VersionCase{"Dos500", 5, 0},
                                           VersionCase{"Dos622", 6, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

class DosMiscTest : public DosFixture {};

TEST_F(DosMiscTest, NetworkQueryLeavesEverythingAloneWithoutAShell) {
  Start();
  Cpu& c = machine->cpu();
  c.r.bx = 0x1234;
  c.r.si = 0x5678;
  machine->memory().Write8(MakeFar(kScratch, 0x40), 0x99);
  Regs before = c.r;
  before.ax = 0xE300;
  Regs r = Call(0xE300);
  EXPECT_EQ(r.ax, before.ax);
  EXPECT_EQ(r.bx, before.bx);
  EXPECT_EQ(r.si, before.si);
  EXPECT_EQ(r.Carry(), before.Carry());
  EXPECT_EQ(machine->memory().Read8(MakeFar(kScratch, 0x40)), 0x99);
}

TEST_F(DosMiscTest, AFunctionExtensionAnswersInPlaceOfTheKernel) {
  Start();
  dos->SetFunctionExtension(0xE3, [](Cpu& c) { c.r.SetAL(0); });
  EXPECT_EQ(Call(0xE3FF).AL(), 0);
}

struct UnknownCase {
  const char* name;
  uint8_t ah;
};

class DosUnknownFunctionTest : public DosFixture,
                               public ::testing::WithParamInterface<UnknownCase> {};

// A number no family serves fails with "invalid function" and is logged the
// first time only, so a program that keeps asking does not flood the log.
TEST_P(DosUnknownFunctionTest, FailsWithInvalidFunctionAndIsLoggedOnce) {
  Start();
  char line[48];
  std::snprintf(line, sizeof line, "dos function %02Xh not supported", GetParam().ah);
  auto ax = static_cast<uint16_t>(GetParam().ah << 8);
  for (int call = 0; call < 2; ++call) {
    Regs r = Call(ax, [](Regs& x) { x.SetCarry(false); });
    EXPECT_TRUE(r.Carry());
    EXPECT_EQ(r.ax, 1);
  }
  Regs extended = Call(0x5900);
  EXPECT_EQ(extended.ax, 1);
  auto events = machine->log().Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), std::string(line)), 1);
}

INSTANTIATE_TEST_SUITE_P(Numbers, DosUnknownFunctionTest,
                         ::testing::Values(UnknownCase{"ExtendedOpen", 0x6C},
                                           UnknownCase{"Redirection", 0x5F},
                                           UnknownCase{"Highest", 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CarryCase {
  const char* name;
  uint16_t ax;
  bool carryAfter;  // with carry set on entry
};

class DosCarryTest : public DosFixture, public ::testing::WithParamInterface<CarryCase> {};

// Functions that answer in registers leave carry as the caller had it; those
// that report through carry clear it when they succeed.
TEST_P(DosCarryTest, CarryFollowsHowTheFunctionReports) {
  Start();
  Regs r = Call(GetParam().ax, [](Regs& x) { x.SetCarry(true); });
  EXPECT_EQ(r.Carry(), GetParam().carryAfter);
}

INSTANTIATE_TEST_SUITE_P(Functions, DosCarryTest,
                         ::testing::Values(CarryCase{"CurrentDrive", 0x1900, true},
                                           CarryCase{"GetVersion", 0x3000, true},
                                           CarryCase{"GetPsp", 0x6200, true},
                                           CarryCase{"ExitCode", 0x4D00, false},
                                           CarryCase{"GetStrategy", 0x5800, false},
                                           CarryCase{"Commit", 0x6800, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosMiscTest, ClockStartsAtTheConfiguredTimeAndCanBeSet) {
  config.clockStartSeconds = 23 * 3600 + 59 * 60 + 58;
  config.year = 1994;
  config.month = 12;
  config.day = 31;
  Start();
  Regs t = Call(0x2C00);
  EXPECT_EQ(t.CH(), 23);
  EXPECT_EQ(t.CL(), 59);
  EXPECT_EQ(t.DH(), 58);
  machine->scheduler().Advance(3 * kMicrosPerSecond);
  Regs d = Call(0x2A00);
  EXPECT_EQ(d.cx, 1995);
  EXPECT_EQ(d.DH(), 1);
  EXPECT_EQ(d.DL(), 1);
  EXPECT_EQ(d.AL(), 0);  // a Sunday
  EXPECT_EQ(Call(0x2D00,
                 [](Regs& r) {
                   r.cx = 0x0C1E;
                   r.dx = 0;
                 })
                .AL(),
            0);
  EXPECT_EQ(Call(0x2C00).CH(), 12);
  EXPECT_EQ(Call(0x2A00).cx, 1995);
  EXPECT_EQ(Call(0x2B00,
                 [](Regs& r) {
                   r.cx = 1995;
                   r.dx = 0x021E;
                 })
                .AL(),
            0xFF);  // Feb 30
}

}  // namespace
}  // namespace pc::testing

namespace pc::testing {
namespace {

TEST_F(DosConsoleTest, CtrlBreakActsAsCtrlC) {
  int breaks = 0;
  Hook(0x23, [&](Cpu&) { ++breaks; });
  keys.push_back(0x0000);
  Type("Z\r");
  BufferedInput(10);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(LineAt(0x0300), "Z");
}

}  // namespace
}  // namespace pc::testing

namespace pc::testing {
namespace {

// DOS's own handler offers what the version allows: DOS 3 fail as well,
// DOS 2 always retry and ignore; a key that is no answer is passed over.
struct OwnHandlerCase {
  const char* name;
  uint8_t dosMajor, dosMinor;
  const char* keys;
  const char* prompt;
  bool carry;
  uint16_t ax;  // fail on int 24h, or the bytes an ignored write pretends
  friend void PrintTo(const OwnHandlerCase& c, std::ostream* os) { *os << c.name; }
};

class DosOwnHandlerTest : public DosCriticalErrorTest,
                          public ::testing::WithParamInterface<OwnHandlerCase> {};

TEST_P(DosOwnHandlerTest, AsksTheUser) {
  const OwnHandlerCase& c = GetParam();
  config.dosMajor = c.dosMajor;
  config.dosMinor = c.dosMinor;
  Protect();
  Type(c.keys);

  Regs r = WriteOld();

  EXPECT_EQ(r.Carry(), c.carry);
  EXPECT_EQ(r.ax, c.ax);
  EXPECT_EQ(screen, std::string("\r\nWrite protect error writing drive C\r\n") + c.prompt + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DosOwnHandlerTest,
    ::testing::Values(OwnHandlerCase{"Dos3", 3, 30, "xf", "Abort, Retry, Ignore, Fail?", true, 83},
                      OwnHandlerCase{"Dos2", 2, 11, "fi", "Abort, Retry, Ignore?", false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::testing

namespace pc::testing {
namespace {

class DosRedirectionTest : public DosFixture {
 protected:
  void SetUp() override { Start(); }

  // Opens `path` with `mode` and makes it standard handle `handle`.
  void Redirect(uint16_t handle, const std::string& path, uint16_t openAx) {
    Regs r = CallPath(openAx, path);
    ASSERT_FALSE(r.Carry()) << path;
    uint16_t opened = r.ax;
    ASSERT_FALSE(Call(0x4600, [&](Regs& x) {
                   x.bx = opened;
                   x.cx = handle;
                 }).Carry());
    Call(0x3E00, [&](Regs& x) { x.bx = opened; });
  }

  std::string Line() {
    machine->memory().Write8(MakeFar(kScratch, 0x0300), 40);
    Call(0x0A00, [](Regs& r) {
      r.ds = kScratch;
      r.dx = 0x0300;
    });
    Memory& m = machine->memory();
    std::string s;
    for (uint8_t i = 0; i < m.Read8(MakeFar(kScratch, 0x0301)); ++i) {
      s += static_cast<char>(m.Read8(MakeFar(kScratch, static_cast<uint16_t>(0x0302 + i))));
    }
    return s;
  }
};

// Given standard input redirected to a file, the character functions read
// the file, not the keyboard, and its end gives Ctrl-Z instead of a wait.
TEST_F(DosRedirectionTest, StandardInputFromAFileFeedsTheCharacterFunctions) {
  std::ofstream(folder / "IN.TXT") << "ab\r\nline two\r\n";
  Type("k");  // a key waiting that must not be read
  Redirect(0, "IN.TXT", 0x3D00);

  EXPECT_EQ(Call(0x0100).AL(), 'a');
  EXPECT_EQ(Call(0x0B00).AL(), 0xFF);
  EXPECT_EQ(Line(), "b");
  EXPECT_EQ(Line(), "line two");
  EXPECT_EQ(Call(0x0B00).AL(), 0xFF);  // the line feed after it
  EXPECT_EQ(Line(), "\x1A");
  EXPECT_EQ(Call(0x0B00).AL(), 0x00);
  EXPECT_EQ(Call(0x0800).AL(), 0x1A);
  Regs direct = Call(0x0600, [](Regs& r) { r.SetDL(0xFF); });
  EXPECT_TRUE(direct.ZeroFlag());
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(screen, "ab\rline two\r\r");  // echoed to standard output, the screen
}

TEST_F(DosRedirectionTest, StandardOutputToAFileTakesTheCharacterFunctionsOutput) {
  CreateFile("OUT.TXT", "");
  Redirect(1, "OUT.TXT", 0x3D01);
  Text(0x0000, "hi$");
  Call(0x0900, [](Regs& r) {
    r.ds = kScratch;
    r.dx = 0;
  });
  Call(0x0200, [](Regs& r) { r.SetDL('\t'); });
  Call(0x0600, [](Regs& r) { r.SetDL('!'); });
  Call(0x3E00, [](Regs& r) { r.bx = 1; });
  EXPECT_EQ(HostText("OUT.TXT"), "hi\t!");
  EXPECT_EQ(screen, "");
}

// A printer that is not ready goes to interrupt 24h with the device's
// header at BP:SI, as DOS 2 and later report character device errors.
class DosPrinterErrorTest : public DosFixture {
 protected:
  void SetUp() override {
    Start();
    FarPtr printer = MakeFar(kBiosSegment, 0x0500);
    machine->code().Register(printer, "printer", [this](Cpu& c) {
      if (notReady > 0) {
        --notReady;
        c.r.SetAH(0x01);  // time-out
        return;
      }
      printed += static_cast<char>(c.r.AL());
      c.r.SetAH(0x90);
    });
    machine->memory().SetVector(0x17, printer);
    FarPtr handler = MakeFar(kBiosSegment, 0x0600);
    machine->code().Register(handler, "critical error", [this](Cpu& c) {
      Memory& m = machine->memory();
      FarPtr header = MakeFar(c.r.bp, c.r.si);
      name = std::string(8, ' ');
      for (uint16_t i = 0; i < 8; ++i) name[i] = static_cast<char>(m.Read8(header.Plus(10 + i)));
      ah = c.r.AH();
      code = c.r.di;
      attributes = m.Read16(header.Plus(4));
      next = m.ReadFar(header.ToLinear());
      c.r.SetAL(answer);
    });
    machine->memory().SetVector(0x24, handler);
  }

  Regs Print(const std::string& text) {
    Regs r = CallPath(0x3D01, "PRN");
    uint16_t h = r.ax;
    Text(0x0100, text);
    return Call(0x4000, [&](Regs& x) {
      x.bx = h;
      x.cx = static_cast<uint16_t>(text.size());
      x.ds = kScratch;
      x.dx = 0x0100;
    });
  }

  int notReady = 0;
  uint8_t answer = 0;
  std::string printed, name;
  uint8_t ah = 0;
  uint16_t code = 0xFFFF, attributes = 0;
  FarPtr next;
};

TEST_F(DosPrinterErrorTest, RetryPrintsOnceThePrinterIsReady) {
  notReady = 2;
  answer = 1;
  Regs r = Print("ok");
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.ax, 2);
  EXPECT_EQ(printed, "ok");
  EXPECT_EQ(name, "PRN     ");
  EXPECT_EQ(ah & 0x81, 0x81);  // a character device, writing
  EXPECT_EQ(code, 2);          // not ready
  EXPECT_EQ(attributes & 0x8000, 0x8000);
  // PRN's own driver header, chained on to CLOCK$'s.
  EXPECT_EQ(machine->memory().Read8(next.Plus(10)), 'C');
}

TEST_F(DosPrinterErrorTest, FailGivesError83AndIgnoreCarriesOn) {
  notReady = 1;
  answer = 3;
  Regs r = Print("no");
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 83);
  EXPECT_EQ(printed, "");

  notReady = 1;
  answer = 0;
  r = Print("xy");
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.ax, 2);
  EXPECT_EQ(Call(0x0500, [](Regs& x) { x.SetDL('z'); }).Carry(), false);
  EXPECT_EQ(printed, "z");
}

}  // namespace
}  // namespace pc::testing
