#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "pc/machine/errors.h"

#include "dos_fixture.h"

namespace pc::testing {
namespace {

class DosExecTest : public DosFixture {};

TEST_F(DosExecTest, ExitCodeReachesTheParentAndTheLog) {
  AddProgram("EXITER", [](const ProgramRun& run) { Dos21(run.platform.cpu(), 0x4C03); });
  Start();

  Regs r = Exec("c:\\exiter.exe", " /X");

  ASSERT_FALSE(r.Carry()) << r.ax;
  EXPECT_EQ(Call(0x4D00).ax, 0x0003);
  EXPECT_TRUE(machine->log().Contains("exec C:\\EXITER.EXE /X"));
  EXPECT_TRUE(machine->log().Contains("exit EXITER 3"));
  // Everything the child had is free again and the caller's stack is back.
  EXPECT_EQ(dos->Arena().Largest(), Dos::kMemoryEndSegment - Dos::kFirstMcbSegment - 1);
  EXPECT_EQ(machine->cpu().r.ss, 0x0050);
  EXPECT_EQ(machine->cpu().r.sp, 0x0200);
  EXPECT_EQ(dos->CurrentPsp(), Dos::kRootPspSegment);
}

TEST_F(DosExecTest, TheProgramStartsWithItsPspStackAndEnvironment) {
  struct Seen {
    uint16_t psp, load, ds, es, ss, sp, cs, ip, parent, memoryEnd, envSeg, current;
    uint8_t handles[5];
    std::string tail, env, path;
    uint8_t inDos;
    FarPtr dta;
  } seen{};
  AddProgram(
      "LOOKER",
      [&](const ProgramRun& run) {
        Processor& c = run.platform.cpu();
        Memory& m = run.platform.memory();
        seen = {run.psp, run.loadSegment,
                c.r.ds,  c.r.es,
                c.r.ss,  c.r.sp,
                c.r.cs,  c.r.ip,
                0,       0,
                0,       0,
                {},      {},
                {},      {},
                0,       {}};
        const Psp& p = m.Ref<Psp>(MakeFar(run.psp, 0));
        seen.parent = p.parentPsp;
        seen.memoryEnd = p.memoryEnd;
        seen.envSeg = p.environment;
        std::memcpy(seen.handles, p.handles, 5);
        seen.tail = std::string(reinterpret_cast<const char*>(p.tail), p.tailLength + 1);
        for (Linear a = Linear{seen.envSeg} << 4;; ++a) {
          seen.env += static_cast<char>(m.Read8(a));
          if (seen.env.size() > 2 && seen.env.back() == 0 && seen.env[seen.env.size() - 2] == 0) {
            break;
          }
        }
        seen.path = m.ReadAsciiz(MakeFar(seen.envSeg, static_cast<uint16_t>(seen.env.size() + 2)));
        seen.current = Dos21(c, 0x6200).bx;
        seen.inDos = m.Read8(machine->Get<Dos>().InDosAddress());
        const Regs dta = Dos21(c, 0x2F00);
        seen.dta = MakeFar(dta.es, dta.bx);
      },
      0x40, 0x600);
  Start();

  ASSERT_FALSE(Exec("C:\\LOOKER.EXE", " hello").Carry());

  EXPECT_EQ(seen.load, seen.psp + 0x10);
  EXPECT_EQ(seen.ds, seen.psp);
  EXPECT_EQ(seen.es, seen.psp);
  EXPECT_EQ(seen.ss, seen.load + 0x40);
  EXPECT_EQ(seen.sp, 0x600 - 4);  // the far call's return address is on it
  EXPECT_EQ(seen.cs, seen.load);
  EXPECT_EQ(seen.ip, 0);
  EXPECT_EQ(seen.parent, Dos::kRootPspSegment);
  EXPECT_EQ(seen.memoryEnd, Dos::kMemoryEndSegment);  // the whole largest block
  EXPECT_EQ(seen.current, seen.psp);
  EXPECT_EQ(seen.inDos, 0);
  EXPECT_EQ(seen.tail, " hello\r");
  EXPECT_EQ(seen.handles[0], seen.handles[1]);
  EXPECT_EQ(seen.handles[1], seen.handles[2]);
  EXPECT_NE(seen.handles[0], 0xFF);
  EXPECT_EQ(seen.handles[3], 0xFF);
  EXPECT_NE(seen.env.find("PATH=C:\\"), std::string::npos);
  EXPECT_EQ(seen.path, "C:\\LOOKER.EXE");
  EXPECT_EQ(seen.dta, MakeFar(seen.psp, 0x80)) << "the DTA is the command tail's area";
}

// An environment with no strings is a single zero; the program's path
// follows it at once (DOS 3 and later).
TEST_F(DosExecTest, AnEmptyEnvironmentIsASingleZeroBeforeTheProgramPath) {
  std::vector<uint8_t> env;
  AddProgram("BARE", [&](const ProgramRun& run) {
    Memory& m = run.platform.memory();
    const uint16_t envSeg = m.Ref<Psp>(MakeFar(run.psp, 0)).environment;
    auto bytes = m.Span(Linear{envSeg} << 4, 16);
    env.assign(bytes.begin(), bytes.end());
  });
  Start();
  machine->memory().Write16(MakeFar(kScratch, 0x0400), 0);  // no strings
  ASSERT_FALSE(Exec("C:\\BARE.EXE", "", kScratch + 0x40).Carry());
  const std::string expected("\0\x01\0C:\\BARE.EXE\0", 15);
  ASSERT_GE(env.size(), expected.size());
  EXPECT_EQ(std::string(env.begin(), env.begin() + 15), expected);
}

// An empty .COM file runs as a program that returns at once.
TEST_F(DosExecTest, AnEmptyComFileEndsAtOnceWithCodeZero) {
  std::ofstream(folder / "EMPTY.COM", std::ios::binary);
  Start();
  Regs r = Exec("C:\\EMPTY.COM");
  ASSERT_FALSE(r.Carry()) << r.ax;
  EXPECT_EQ(Call(0x4D00).ax, 0x0000);
  EXPECT_EQ(dos->CurrentPsp(), Dos::kRootPspSegment);
}

// Interrupt 27h takes what to keep in bytes, not paragraphs as 31h does.
TEST_F(DosExecTest, Int27StaysResidentWithDxBytesRoundedUpToParagraphs) {
  const char code[] = {'\xBA', '\x23', '\x01', '\xCD', '\x27'};  // mov dx, 123h; int 27h
  std::ofstream(folder / "KEEP.COM", std::ios::binary).write(code, sizeof code);
  Start();
  ASSERT_FALSE(Exec("C:\\KEEP.COM").Carry());
  EXPECT_EQ(Call(0x4D00).ax, 0x0300);
  EXPECT_TRUE(machine->log().Contains("tsr KEEP 0 19")) << "123h bytes keep 13h paragraphs";
  EXPECT_EQ(dos->CurrentPsp(), Dos::kRootPspSegment);
}

TEST_F(DosExecTest, DosTwoGivesNoProgramPathAfterTheEnvironment) {
  config.dosMajor = 2;
  config.dosMinor = 11;
  size_t stringBytes = 0, envParagraphs = 0;
  AddProgram("OLDDOS", [&](const ProgramRun& run) {
    Memory& m = run.platform.memory();
    uint16_t envSeg = m.Ref<Psp>(MakeFar(run.psp, 0)).environment;
    envParagraphs = machine->Get<Dos>().Arena().McbOf(envSeg).sizeParagraphs;
    Linear start = Linear{envSeg} << 4, a = start;
    while (!(m.Read8(a) == 0 && m.Read8(a + 1) == 0)) ++a;
    stringBytes = a + 2 - start;
  });
  Start();
  ASSERT_FALSE(Exec("C:\\OLDDOS.EXE").Carry());
  // The block holds the strings and nothing after them.
  EXPECT_EQ(envParagraphs, (stringBytes + 15) / 16);
}

TEST_F(DosExecTest, ReturningFromMainEndsWithCodeZeroAndClosesTheChildsFiles) {
  AddProgram("OPENER", [](const ProgramRun& run) {
    Processor& c = run.platform.cpu();
    Memory& m = run.platform.memory();
    m.WriteAsciiz(MakeFar(run.psp, 0x90), "C:\\LEFT.TXT");
    Regs r = Dos21(c, 0x3C00, [&](Regs& x) {
      x.ds = run.psp;
      x.dx = 0x90;
      x.cx = 0;
    });
    ASSERT_FALSE(r.Carry());
  });
  Start();

  ASSERT_FALSE(Exec("C:\\OPENER.EXE").Carry());

  EXPECT_EQ(Call(0x4D00).ax, 0);
  EXPECT_TRUE(machine->log().Contains("exit OPENER 0"));
  // Every entry of the open file table but the console is free again.
  for (int i = 1; i < Dos::kOpenFiles; ++i) {
    FarPtr at = MakeFar(Dos::kSegment, static_cast<uint16_t>(0x0C10 + i * sizeof(OpenFileEntry)));
    EXPECT_EQ(machine->memory().Read16(at), 0) << i;
  }
}

TEST_F(DosExecTest, NestedRunsUnwindToTheirOwnExec) {
  std::vector<std::string> order;
  AddProgram("INNER", [&](const ProgramRun& run) {
    order.push_back("inner");
    Dos21(run.platform.cpu(), 0x4C05);
  });
  AddProgram("OUTER", [&](const ProgramRun& run) {
    Processor& c = run.platform.cpu();
    Memory& m = run.platform.memory();
    // Shrink to what it needs, then run INNER from its own memory.
    Dos21(c, 0x4A00, [&](Regs& r) {
      r.es = run.psp;
      r.bx = 0x100;
    });
    m.WriteAsciiz(MakeFar(run.psp, 0x90), "INNER.EXE");
    auto& params = m.Ref<ExecParams>(MakeFar(run.psp, 0xA0));
    params = ExecParams{};
    params.commandTail = MakeFar(run.psp, 0x80);
    uint16_t ss = c.r.ss, sp = c.r.sp;
    Regs r = Dos21(c, 0x4B00, [&](Regs& x) {
      x.ds = run.psp;
      x.dx = 0x90;
      x.es = run.psp;
      x.bx = 0xA0;
    });
    EXPECT_FALSE(r.Carry());
    EXPECT_EQ(c.r.ss, ss);
    EXPECT_EQ(c.r.sp, sp);
    EXPECT_EQ(Dos21(c, 0x6200).bx, run.psp);
    order.push_back("outer got " + std::to_string(Dos21(c, 0x4D00).ax));
    Dos21(c, 0x4C01);
  });
  Start();

  ASSERT_FALSE(Exec("OUTER.EXE").Carry());

  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer got 5"}));
  EXPECT_EQ(Call(0x4D00).ax, 1);
}

// A run's memory goes when it ends, but code an interrupt vector still
// points at stays reachable, and the instance that code belongs to must
// outlive the registry's hold on it.
TEST_F(DosExecTest, CodeAVectorStillReachesKeepsItsRunsInstance) {
  constexpr uint8_t kHookVector = 0x60;
  std::weak_ptr<Program> instance;
  uint16_t psp = 0;
  AddProgram("HOOKER", [&](const ProgramRun& run) {
    psp = run.psp;
    instance = registry->Instance(run.psp);
    FarPtr hook = MakeFar(run.loadSegment, 0x20);
    run.platform.RegisterProgramCode(
        hook, "hook", [](Processor& c) { c.r.ax = 0x1234; }, run.psp);
    run.platform.memory().SetVector(kHookVector, hook);
  });
  Start();

  ASSERT_FALSE(Exec("HOOKER.EXE").Carry());

  ASSERT_NE(psp, 0);
  EXPECT_EQ(registry->Instance(psp), nullptr);
  EXPECT_FALSE(instance.expired());
  machine->cpu().r.ax = 0;
  machine->cpu().Int(kHookVector);
  EXPECT_EQ(machine->cpu().r.ax, 0x1234);
}

struct ExecErrorCase {
  const char* name;
  const char* path;
  std::string content;  // written to C:\BAD.EXE unless empty
  uint16_t error;
};

class DosExecErrorTest : public DosFixture, public ::testing::WithParamInterface<ExecErrorCase> {};

TEST_P(DosExecErrorTest, RefusedExec) {
  const auto& c = GetParam();
  if (!c.content.empty()) std::ofstream(folder / "BAD.EXE") << c.content;
  AddProgram("KNOWN", [](const ProgramRun&) {});
  ProgramSpec unknown;
  unknown.name = "NOSUCH";
  auto file = MakeProgramFile(unknown);
  std::ofstream(folder / "UNKNOWN.EXE", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  Start();

  Regs r = Exec(c.path);

  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, c.error);
  EXPECT_EQ(dos->Arena().Largest(), Dos::kMemoryEndSegment - Dos::kFirstMcbSegment - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Exec, DosExecErrorTest,
    ::testing::Values(ExecErrorCase{"Missing", "C:\\NONE.EXE", "", 2},
                      ExecErrorCase{"MissingDirectory", "C:\\NODIR\\KNOWN.EXE", "", 3},
                      ExecErrorCase{"NotAProgram", "C:\\BAD.EXE", "MZ just text", 11},
                      ExecErrorCase{"UnknownProgram", "C:\\UNKNOWN.EXE", "", 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosExecTest, ProgramTooBigForMemoryIsError8) {
  AddProgram(
      "HUGE", [](const ProgramRun&) {}, 0xA000);
  Start();
  Regs r = Exec("HUGE.EXE");
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 8);
}

// A program that needs one paragraph more than the largest block (after its
// environment) is refused with the largest block in BX, and nothing it was
// given stays taken; one that needs exactly the block runs.
TEST_F(DosExecTest, AProgramFitsTheLargestBlockExactlyOrIsRefused) {
  Start();
  const uint16_t free = dos->Arena().Largest();
  // Need: the PSP, the image, a stack of 400h bytes.
  AddProgram(
      "OVER", [](const ProgramRun&) {}, static_cast<uint16_t>(free - 0x10 - 0x40));
  Regs r = Exec("C:\\OVER.EXE");
  ASSERT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 8);
  const uint16_t largest = r.bx;  // with the environment taken
  EXPECT_LT(largest, free);
  EXPECT_EQ(dos->Arena().Largest(), free) << "the environment's block is given back";

  bool ran = false;
  AddProgram(
      "FITS", [&](const ProgramRun&) { ran = true; }, static_cast<uint16_t>(largest - 0x10 - 0x40));
  r = Exec("C:\\FITS.EXE");
  EXPECT_FALSE(r.Carry()) << r.ax;
  EXPECT_TRUE(ran);
}

TEST_F(DosExecTest, BootRunsTheShellAndStopsTheMachineWhenItEnds) {
  AddProgram("SHELL", [](const ProgramRun& run) { Dos21(run.platform.cpu(), 0x4C00); });
  config.shell = "C:\\SHELL.EXE";
  Start();
  machine->SetBoot([this](Machine&) {
    InstallBios();
    dos->Boot();
  });

  EXPECT_EQ(machine->Run(), 0);
  EXPECT_TRUE(machine->log().Contains("exec C:\\SHELL.EXE"));
  EXPECT_TRUE(machine->log().Contains("exit SHELL 0"));
}

TEST_F(DosExecTest, BootWithoutAShellSaysSoAndHalts) {
  Start();
  machine->SetBoot([this](Machine& m) {
    InstallBios();
    // The machine keeps serving interrupts while halted; a stop ends the test.
    m.scheduler().In(50 * kMicrosPerMs, [] { throw MachineStop(7); });
    dos->Boot();
  });

  EXPECT_EQ(machine->Run(), 7);
  EXPECT_EQ(screen, "Bad or missing Command Interpreter\r\n");
}

}  // namespace
}  // namespace pc::testing
