#include "pc/runtime/runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/board/machine.h"
#include "pc/machine/errors.h"

namespace pc {
namespace {

// What the stand-in DOS does at 4Ch and 31h: unwind to the test.
struct Terminated {
  uint8_t function;
  uint8_t code;
  uint16_t paragraphs;
};

// A program's memory laid out as DOS would leave it at start, with a small
// stand-in for the interrupt 21h functions the run time calls.
class RuntimeTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kPsp = 0x1000;
  static constexpr uint16_t kData = 0x1020;  // after the run time's 256 bytes of code
  static constexpr uint16_t kDataBytes = 0x400;
  static constexpr uint16_t kStackSeg = 0x1060;
  static constexpr uint16_t kStackBytes = 0x400;
  static constexpr uint16_t kHeapSeg = kStackSeg + kStackBytes / 16;
  static constexpr uint16_t kBlockEnd = 0x2000;
  static constexpr uint16_t kEnv = 0x0F00;
  // The test's own code lies at the top of the block, clear of the data.
  static constexpr uint16_t kCodeSeg = 0x1F00;

  RuntimeTest() {
    m.code().Register(kDos, "stand-in DOS", [this](Cpu& cpu) { Dos(cpu); });
    m.memory().SetVector(0x21, kDos);
    m.memory().Write16(Linear{kPsp} * 16 + 2, kBlockEnd);
    m.memory().Write16(Linear{kPsp} * 16 + 0x2C, kEnv);
    SetEnvironment({"PATH=C:\\;C:\\UTIL", "COMSPEC=C:\\COMMAND.COM"}, "C:\\UTIL\\TEST.EXE");
    SetTail("");
    m.cpu().r.ss = kStackSeg;
    m.cpu().r.sp = kStackBytes;
    m.cpu().r.ds = m.cpu().r.es = kPsp;
  }

  void SetEnvironment(const std::vector<std::string>& strings, const std::string& path) {
    std::string env;
    for (const auto& s : strings) env += s + '\0';
    env += '\0';
    env += std::string("\x01\x00", 2) + path + '\0';
    for (size_t i = 0; i < env.size(); ++i) {
      m.memory().Write8(Linear{kEnv} * 16 + static_cast<Linear>(i), static_cast<uint8_t>(env[i]));
    }
  }

  void SetTail(const std::string& tail) {
    Linear t = Linear{kPsp} * 16 + 0x80;
    m.memory().Write8(t, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) {
      m.memory().Write8(t + 1 + static_cast<Linear>(i), static_cast<uint8_t>(tail[i]));
    }
    m.memory().Write8(t + 1 + static_cast<Linear>(tail.size()), '\r');
  }

  void Dos(Cpu& cpu) {
    Regs& r = cpu.r;
    r.SetCarry(false);
    switch (r.AH()) {
      case 0x25:
        m.memory().SetVector(r.AL(), FarPtr{r.dx, r.ds});
        break;
      case 0x35: {
        FarPtr v = m.memory().Vector(r.AL());
        r.bx = v.offset;
        r.es = v.segment;
        break;
      }
      case 0x30:
        r.ax = static_cast<uint16_t>(dosMajor | (22 << 8));
        break;
      case 0x40: {
        for (uint16_t i = 0; i < r.cx; ++i) {
          output.push_back(static_cast<char>(m.memory().Read8(FarPtr{r.dx, r.ds}.Plus(i))));
        }
        r.ax = r.cx;
        break;
      }
      case 0x4C:
        throw Terminated{0x4C, r.AL(), 0};
      case 0x31:
        throw Terminated{0x31, r.AL(), r.dx};
      default:
        r.ax = 1;
        r.SetCarry(true);
    }
  }

  // Runs `body` as the program and returns how it ended.
  template <class F>
  Terminated RunProgram(F body) {
    try {
      body();
    } catch (const Terminated& t) {
      return t;
    }
    ADD_FAILURE() << "the program did not end through DOS";
    return {};
  }

  const FarPtr kDos = MakeFar(0xF000, 0x0100);
  Machine m;
  uint8_t dosMajor = 6;
  std::string output;
  Runtime rt{m, kPsp, kData, kDataBytes};
};

TEST_F(RuntimeTest, StartClearsTheDataAndLaysOutTheHeapAboveTheStack) {
  m.memory().Fill(Linear{kData} * 16, kDataBytes, 0xEE);

  rt.Start();

  EXPECT_EQ(m.cpu().r.ds, kData);
  EXPECT_EQ(rt.Data().prefixSeg, kPsp);
  EXPECT_EQ(m.memory().Read8(Linear{kData} * 16 + kDataBytes - 1), 0);
  EXPECT_EQ(rt.HeapOrg(), MakeFar(kHeapSeg, 0));
  EXPECT_EQ(rt.HeapPtr(), MakeFar(kHeapSeg, 0));
  EXPECT_EQ(rt.HeapEnd(), MakeFar(kBlockEnd, 0));
  EXPECT_EQ(rt.MemAvail(), uint32_t{kBlockEnd - kHeapSeg} * 16);
  EXPECT_EQ(rt.MaxAvail(), rt.MemAvail());
}

TEST_F(RuntimeTest, StartTakesTheRunTimeVectorsAndHaltPutsThemBack) {
  for (uint8_t v : kRuntimeVectors) m.memory().SetVector(v, MakeFar(0x0700, v));
  m.memory().SetVector(0x10, MakeFar(0xC000, 0x10));

  rt.Start();

  for (uint8_t v : kRuntimeVectors) {
    FarPtr now = m.memory().Vector(v);
    EXPECT_EQ(now.segment, kPsp + 0x10) << "vector " << int(v);
    EXPECT_LT(now.offset, Runtime::kCodeBytes) << "vector " << int(v);
    EXPECT_NE(m.code().Resolve(now.ToLinear()), nullptr) << "vector " << int(v);
    EXPECT_EQ(rt.SavedVector(v), MakeFar(0x0700, v));
  }
  EXPECT_EQ(m.memory().Vector(0x10), MakeFar(0xC000, 0x10));  // not one of them

  Terminated t = RunProgram([&] { rt.Halt(0); });

  EXPECT_EQ(t.function, 0x4C);
  for (uint8_t v : kRuntimeVectors) EXPECT_EQ(m.memory().Vector(v), MakeFar(0x0700, v));
}

TEST_F(RuntimeTest, VectorsGoBackOnceSoALaterHookSurvivesTheEnd) {
  rt.Start();
  rt.RestoreVectors();  // as a program about to stay resident does
  FarPtr hook = MakeFar(0x3000, 0x0010);
  m.memory().SetVector(0x24, hook);  // another program hooks one of them

  RunProgram([&] { rt.Halt(0); });

  EXPECT_EQ(m.memory().Vector(0x24), hook);
}

TEST_F(RuntimeTest, CodeOutsideTheProgramsMemoryIsRefused) {
  // The block runs from the PSP to kBlockEnd; an entry needs room for its tag.
  const FarPtr outside[] = {MakeFar(kPsp - 1, 0x000F), MakeFar(kBlockEnd, 0),
                            MakeFar(kBlockEnd - 1, 0x000D)};
  for (FarPtr at : outside) {
    EXPECT_THROW(rt.RegisterCode(at, "stray", [](Processor&) {}), std::logic_error)
        << at.ToString();
    EXPECT_EQ(m.code().Resolve(at.ToLinear()), nullptr) << at.ToString();
    EXPECT_EQ(m.memory().Read8(at), 0) << at.ToString();
  }

  FarPtr lastFit = MakeFar(kBlockEnd - 1, 0x000C);
  rt.RegisterCode(lastFit, "last", [](Processor&) {});
  EXPECT_NE(m.code().Resolve(lastFit.ToLinear()), nullptr);
}

TEST_F(RuntimeTest, ParametersComeFromTheCommandTailAndTheOwnPathFromTheEnvironment) {
  SetTail(" /AC404 \tCONTACTS.TXT  ");
  rt.Start();

  EXPECT_EQ(rt.ParamCount(), 2);
  EXPECT_EQ(rt.ParamStr(1), "/AC404");
  EXPECT_EQ(rt.ParamStr(2), "CONTACTS.TXT");
  EXPECT_EQ(rt.ParamStr(3), "");
  EXPECT_EQ(rt.ParamStr(0), "C:\\UTIL\\TEST.EXE");
  EXPECT_EQ(rt.GetEnv("path"), "C:\\;C:\\UTIL");
  EXPECT_EQ(rt.GetEnv("PAT"), "");
}

TEST_F(RuntimeTest, OwnPathIsEmptyBeforeDos3) {
  dosMajor = 2;
  rt.Start();

  EXPECT_EQ(rt.ParamStr(0), "");
}

// --- Heap ---

class HeapTest : public RuntimeTest {
 protected:
  HeapTest() { rt.Start(); }
  uint32_t Full() const { return uint32_t{kBlockEnd - kHeapSeg} * 16; }
};

TEST_F(HeapTest, BlocksAreRoundedToEightBytesAndComeNormalised) {
  FarPtr a = rt.GetMem(1);
  FarPtr b = rt.GetMem(9);
  FarPtr c = rt.GetMem(8);

  EXPECT_EQ(a, MakeFar(kHeapSeg, 0));
  EXPECT_EQ(b, MakeFar(kHeapSeg, 8));
  EXPECT_EQ(c, MakeFar(kHeapSeg + 1, 8));
  EXPECT_EQ(rt.MemAvail(), Full() - 32);
  EXPECT_TRUE(rt.GetMem(0).IsNull());
}

TEST_F(HeapTest, AHoleCountsInTheFreeTotalAndIsReusedFirst) {
  FarPtr a = rt.GetMem(100);
  FarPtr b = rt.GetMem(1000);
  FarPtr c = rt.GetMem(100);
  rt.SetHeapEnd(rt.HeapPtr());  // nothing left above the heap top
  ASSERT_FALSE(c.IsNull());

  rt.FreeMem(b, 1000);

  EXPECT_EQ(rt.MemAvail(), 1000u);
  EXPECT_EQ(rt.MaxAvail(), 1000u);
  EXPECT_TRUE(rt.GetMem(1001).IsNull());
  FarPtr d = rt.GetMem(200);
  EXPECT_EQ(d.ToLinear(), b.ToLinear());
  EXPECT_EQ(rt.MemAvail(), 800u);
  EXPECT_EQ(rt.MaxAvail(), 800u);
  (void)a;
}

TEST_F(HeapTest, FreeingEverythingGivesTheWholeHeapBackInOnePiece) {
  FarPtr a = rt.GetMem(64);
  FarPtr b = rt.GetMem(64);
  FarPtr c = rt.GetMem(64);

  rt.FreeMem(a, 64);
  rt.FreeMem(c, 64);  // the top block: the heap top comes down
  EXPECT_EQ(rt.HeapPtr().ToLinear(), c.ToLinear());
  rt.FreeMem(b, 64);  // merges with a, then reaches the top

  EXPECT_EQ(rt.HeapPtr(), rt.HeapOrg());
  EXPECT_TRUE(FarPtr(rt.Data().freeList).IsNull());
  EXPECT_EQ(rt.MaxAvail(), Full());
}

TEST_F(HeapTest, RequestLargerThanTheHeapGivesNilAndChangesNothing) {
  rt.SetHeapEnd(MakeFar(kHeapSeg + 0x100, 0));  // 4 KB
  FarPtr a = rt.GetMem(0x0800);

  EXPECT_TRUE(rt.GetMem(0x0801).IsNull());

  EXPECT_FALSE(a.IsNull());
  EXPECT_EQ(rt.MemAvail(), 0x0800u);
  EXPECT_FALSE(rt.GetMem(0x0800).IsNull());
  EXPECT_EQ(rt.MemAvail(), 0u);
}

// Random allocations and releases against a model of what must be free:
// the free total and the largest block always agree with it, and blocks
// never overlap.
TEST_F(HeapTest, RandomUseKeepsTheFreeTotalAndLargestBlockRight) {
  rt.SetHeapEnd(MakeFar(kHeapSeg + 0x400, 0));  // 16 KB, so that it fills up
  const uint32_t size = 0x4000;
  std::mt19937 rng(7);
  std::map<Linear, uint32_t> used;  // linear start -> rounded size
  for (int step = 0; step < 3000; ++step) {
    if (used.empty() || rng() % 3 != 0) {
      uint16_t bytes = static_cast<uint16_t>(1 + rng() % 700);
      uint32_t rounded = (bytes + 7u) & ~7u;
      uint32_t maxBefore = rt.MaxAvail();
      FarPtr p = rt.GetMem(bytes);
      if (p.IsNull()) {
        EXPECT_LT(maxBefore, rounded) << "step " << step;
        continue;
      }
      ASSERT_LT(p.offset, 16);
      Linear a = p.ToLinear();
      auto next = used.lower_bound(a);
      if (next != used.end()) {
        ASSERT_LE(a + rounded, next->first) << "step " << step;
      }
      if (next != used.begin()) {
        ASSERT_LE(std::prev(next)->first + std::prev(next)->second, a) << "step " << step;
      }
      used[a] = rounded;
    } else {
      auto it = used.begin();
      std::advance(it, rng() % used.size());
      rt.FreeMem(
          FarPtr{static_cast<uint16_t>(it->first & 0xF), static_cast<uint16_t>(it->first >> 4)},
          static_cast<uint16_t>(it->second));
      used.erase(it);
    }
    uint32_t inUse = 0;
    for (auto& [a, n] : used) inUse += n;
    ASSERT_EQ(rt.MemAvail(), size - inUse) << "step " << step;
    // The largest hole between used blocks, or above the last.
    uint32_t largest = 0;
    Linear at = rt.HeapOrg().ToLinear();
    for (auto& [a, n] : used) {
      largest = std::max(largest, a - at);
      at = a + n;
    }
    largest = std::max(largest, rt.HeapEnd().ToLinear() - at);
    ASSERT_EQ(rt.MaxAvail(), largest) << "step " << step;
  }
}

TEST_F(HeapTest, FreeingABlockTwiceIsRunTimeError204) {
  FarPtr a = rt.GetMem(16);
  rt.GetMem(16);
  rt.FreeMem(a, 16);

  Terminated t = RunProgram([&] { rt.FreeMem(a, 16); });

  EXPECT_EQ(t.code, 204);
  EXPECT_NE(output.find("Runtime error 204 at "), std::string::npos);
}

TEST_F(HeapTest, FreeingOutsideTheHeapIsRunTimeError204) {
  Terminated t = RunProgram([&] { rt.FreeMem(MakeFar(kData, 0), 16); });

  EXPECT_EQ(t.code, 204);
}

// --- Ending ---

class EndingTest : public RuntimeTest {
 protected:
  EndingTest() { rt.Start(); }

  // An exit procedure in the program's image that puts back `previous`.
  FarPtr ExitProcedure(uint16_t offset, std::string name, FarPtr previous) {
    FarPtr at = MakeFar(kCodeSeg, offset);
    rt.RegisterCode(at, name, [this, name, previous](Processor&) {
      ran.push_back(name + (rt.ExitProc().IsNull() ? " (head taken)" : " (head still set)"));
      rt.SetExitProc(previous);
    });
    return at;
  }

  std::vector<std::string> ran;
};

TEST_F(EndingTest, HaltRunsTheExitProceduresNewestFirstThenEndsWithTheCode) {
  FarPtr first = ExitProcedure(0x100, "first", rt.ExitProc());
  rt.SetExitProc(first);
  FarPtr second = ExitProcedure(0x108, "second", rt.ExitProc());
  rt.SetExitProc(second);

  Terminated t = RunProgram([&] { rt.Halt(3); });

  EXPECT_EQ(t.function, 0x4C);
  EXPECT_EQ(t.code, 3);
  EXPECT_EQ(ran, (std::vector<std::string>{"second (head taken)", "first (head taken)"}));
  EXPECT_EQ(output, "");
}

TEST_F(EndingTest, ExitProcedureMayChangeTheExitCode) {
  FarPtr at = MakeFar(kCodeSeg, 0x100);
  rt.RegisterCode(at, "changer", [this](Processor&) { rt.Data().exitCode = 7; });
  rt.SetExitProc(at);

  EXPECT_EQ(RunProgram([&] { rt.Halt(3); }).code, 7);
}

TEST_F(EndingTest, RunErrorShowsTheAddressRelativeToTheLoadModule) {
  FarPtr proc = ExitProcedure(0x100, "cleanup", FarPtr{});
  rt.SetExitProc(proc);
  FarPtr failing = MakeFar(kCodeSeg, 0x0040);
  rt.RegisterCode(failing, "failing", [this](Processor&) { rt.RunError(201); });

  Terminated t = RunProgram([&] { m.cpu().CallFar(failing); });

  EXPECT_EQ(t.code, 201);
  EXPECT_EQ(ran, std::vector<std::string>{"cleanup (head taken)"});
  EXPECT_EQ(output, "Runtime error 201 at 0EF0:0040.\r\n");
}

TEST_F(EndingTest, DivisionErrorIsRunTimeError200AtTheFailingCode) {
  FarPtr dividing = MakeFar(kCodeSeg, 0x0180);
  rt.RegisterCode(dividing, "dividing", [](Processor& cpu) { cpu.Int(0x00); });

  Terminated t = RunProgram([&] { m.cpu().CallFar(dividing); });

  EXPECT_EQ(t.code, 200);
  EXPECT_EQ(output, "Runtime error 200 at 0EF0:0180.\r\n");
  EXPECT_EQ(m.cpu().Nesting(), 0);
}

TEST_F(EndingTest, CtrlCEndsTheProgramThroughItsExitProcedures) {
  rt.SetExitProc(ExitProcedure(0x100, "cleanup", FarPtr{}));

  Terminated t = RunProgram([&] { m.cpu().Int(0x23); });

  EXPECT_EQ(t.code, 255);
  EXPECT_EQ(ran, std::vector<std::string>{"cleanup (head taken)"});
  EXPECT_EQ(output, "");
}

TEST_F(EndingTest, CtrlBreakIsPassedToThePreviousHandler) {
  int calls = 0;
  FarPtr previous = MakeFar(0xF000, 0x0200);
  m.code().Register(previous, "BIOS break", [&](Cpu&) { ++calls; });
  rt.Data().savedVectors[2] = previous;  // 1Bh is the third run-time vector
  ASSERT_EQ(kRuntimeVectors[2], 0x1B);

  m.cpu().Int(0x1B);

  EXPECT_EQ(calls, 1);
}

TEST_F(EndingTest, KeepPutsTheVectorsBackAndStaysResidentWithoutExitProcedures) {
  rt.SetExitProc(ExitProcedure(0x100, "cleanup", FarPtr{}));

  Terminated t = RunProgram([&] { rt.Keep(0, 0x40); });

  EXPECT_EQ(t.function, 0x31);
  EXPECT_EQ(t.paragraphs, 0x40);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(m.memory().Vector(0x00), FarPtr{});
}

TEST_F(EndingTest, ExitProcedureThatPutsItselfBackIsAMachineFaultNotAHang) {
  FarPtr at = MakeFar(kCodeSeg, 0x100);
  rt.RegisterCode(at, "again", [this, at](Processor&) { rt.SetExitProc(at); });
  rt.SetExitProc(at);

  EXPECT_THROW(rt.Halt(0), MachineFault);
}

TEST_F(EndingTest, HangLogsWhyAndWaitsWithInterruptsServed) {
  bool interruptsOn = false;
  m.scheduler().In(1000000, [&] {
    interruptsOn = m.cpu().r.InterruptsEnabled();
    throw MachineStop(0);
  });
  m.cpu().Cli();

  EXPECT_THROW(rt.Hang("swap medium gone"), MachineStop);

  EXPECT_TRUE(m.log().Contains("hang swap medium gone"));
  EXPECT_TRUE(interruptsOn);
  EXPECT_GE(m.scheduler().Now(), 1000000);
}

struct CriticalCase {
  const char* name;
  uint8_t dosMajor;
  uint8_t answer;
};

class CriticalErrorTest : public RuntimeTest, public ::testing::WithParamInterface<CriticalCase> {};

TEST_P(CriticalErrorTest, AnswersFailWhereDosHasItAndKeepsTheErrorForTheProgram) {
  dosMajor = GetParam().dosMajor;
  rt.Start();
  m.cpu().r.ax = 0x1A02;  // writing, drive C:
  m.cpu().r.di = 0x0000;  // write protect
  m.cpu().r.bx = 0x1234;
  m.cpu().r.bp = 0x4321;

  m.cpu().Int(0x24);

  EXPECT_EQ(m.cpu().r.AL(), GetParam().answer);
  EXPECT_EQ(m.cpu().r.AH(), 0x1A);
  EXPECT_EQ(m.cpu().r.bx, 0x1234);
  EXPECT_EQ(m.cpu().r.bp, 0x4321);
  EXPECT_EQ(rt.Data().inOutRes, 150);
}

INSTANTIATE_TEST_SUITE_P(Versions, CriticalErrorTest,
                         ::testing::Values(CriticalCase{"Dos6Fails", 6, 3},
                                           CriticalCase{"Dos3Fails", 3, 3},
                                           CriticalCase{"Dos2Ignores", 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
