// The 80286 core's behaviour the recorded suite cannot show: interrupt
// delivery and the shadows, single-stepping, HLT, stops and nested runs
// from bus callbacks, the F1h escape, the cycle count, host exceptions, and
// the exceptions of edge inputs.
#include "pc/cpu286/core.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "pc/cpu286/flat_bus.h"

namespace pc::cpu286 {
namespace {

// A flat bus with hooks: an interrupt request line, ports and word reads
// that call back, an escape the test answers.
struct TestBus {
  FlatBus memory;
  bool pending = false;
  uint8_t vector = 0x20;
  std::function<void(uint16_t port, uint8_t value)> onOut;
  std::function<void(uint32_t linear)> onRead16;
  std::function<bool(uint32_t linear)> onEscape;

  uint8_t Read8(uint32_t linear) { return memory.Read8(linear); }
  uint16_t Read16(uint32_t linear) {
    if (onRead16) onRead16(linear);
    return memory.Read16(linear);
  }
  void Write8(uint32_t linear, uint8_t value) { memory.Write8(linear, value); }
  void Write16(uint32_t linear, uint16_t value) { memory.Write16(linear, value); }
  uint8_t In8(uint16_t) { return 0xFF; }
  uint16_t In16(uint16_t) { return 0xFFFF; }
  void Out8(uint16_t port, uint8_t value) {
    if (onOut) onOut(port, value);
  }
  void Out16(uint16_t, uint16_t) {}
  bool InterruptPending() { return pending; }
  uint8_t AcknowledgeInterrupt() {
    pending = false;
    return vector;
  }
  bool Escape(uint32_t linear) { return onEscape ? onEscape(linear) : false; }
};

constexpr uint16_t kCode = 0x0100;
constexpr uint16_t kStack = 0x8000;
constexpr uint8_t kHlt = 0xF4;

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    regs.ip = kCode;
    regs.sp = kStack;
  }
  void Load(uint32_t at, std::vector<uint8_t> bytes) {
    for (const uint8_t b : bytes) bus.memory.Write8(at++, b);
  }
  // Vector `n` points at a HLT of its own at 0000:1000 + 10h * n.
  void HandlerFor(uint8_t n) {
    const uint16_t at = static_cast<uint16_t>(0x1000 + 0x10 * n);
    bus.memory.Write16(n * 4u, at);
    bus.memory.Write16(n * 4u + 2, 0);
    bus.memory.Write8(at, kHlt);
  }
  uint16_t HandlerIp(uint8_t n) const { return static_cast<uint16_t>(0x1000 + 0x10 * n + 1); }
  uint16_t StackWord(uint16_t off) const { return bus.memory.Read16(off); }

  Regs regs;
  TestBus bus;
  Core<TestBus> core{regs, bus};
};

// Where a hardware request raised during the first instruction is taken:
// right after it, or one instruction later behind an interrupt shadow.
struct ShadowCase {
  const char* name;
  std::vector<uint8_t> code;  // then NOP, HLT
  bool ifAtStart;
  bool pendingAtStart;
  uint16_t returnOffset;  // from kCode: the pushed IP
};

class InterruptShadowTest : public CoreTest, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(InterruptShadowTest, TakesTheRequestAfterTheShadow) {
  const ShadowCase& c = GetParam();
  std::vector<uint8_t> code = c.code;
  code.push_back(0x90);
  code.push_back(kHlt);
  Load(kCode, code);
  HandlerFor(0x20);
  bus.memory.Write16(0x300, 0);  // the word MOV or POP loads
  regs.sp = 0x300;
  regs.Set(Flag::Interrupt, c.ifAtStart);
  bus.pending = c.pendingAtStart;
  // The load's bus read raises the request, as a device event in a callback
  // would, and tells the core to look.
  bus.onRead16 = [&](uint32_t linear) {
    if (linear == 0x300 && !bus.pending) {
      bus.pending = true;
      core.CheckInterrupts();
    }
  };

  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.ip, HandlerIp(0x20));
  EXPECT_EQ(StackWord(regs.sp), kCode + c.returnOffset);
}

INSTANTIATE_TEST_SUITE_P(
    Core, InterruptShadowTest,
    ::testing::Values(ShadowCase{"MovDsHasNone", {0x8E, 0x1E, 0x00, 0x03}, true, false, 4},
                      ShadowCase{
                          "MovSsHoldsOneInstruction", {0x8E, 0x16, 0x00, 0x03}, true, false, 5},
                      ShadowCase{"PopDsHasNone", {0x1F}, true, false, 1},
                      ShadowCase{"PopSsHoldsOneInstruction", {0x17}, true, false, 2},
                      ShadowCase{"StiHoldsOneInstruction", {0xFB}, false, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, MaskedRequestWaitsForIf) {
  Load(kCode, {0x90, 0x90, kHlt});
  HandlerFor(0x20);
  bus.pending = true;
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.ip, kCode + 3);
  EXPECT_TRUE(bus.pending);
}

TEST_F(CoreTest, InterruptEntryClearsIfAndTf) {
  Load(kCode, {kHlt});
  HandlerFor(0x20);
  regs.flags = 0x0202;
  bus.pending = true;
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.ip, HandlerIp(0x20));
  EXPECT_FALSE(regs.InterruptsEnabled());
  EXPECT_EQ(StackWord(static_cast<uint16_t>(regs.sp + 4)), 0x0202);
}

// The chip traps after the instruction that follows the one setting TF
// (DEBUG's T command relies on it).
TEST_F(CoreTest, TrapFollowsTheInstructionAfterPopf) {
  Load(kCode, {0x68, 0x02, 0x01,  // push 0102h (TF)
               0x9D,              // popf
               0x90,              // nop: runs, then the trap
               0x90, kHlt});
  HandlerFor(1);
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.ip, HandlerIp(1));
  EXPECT_EQ(StackWord(regs.sp), kCode + 5);
  EXPECT_FALSE(regs.Get(Flag::Trap));
}

TEST_F(CoreTest, HltEndsTheRunPastIt) {
  Load(kCode, {kHlt, 0x40, kHlt});
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.ip, kCode + 1);
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.ax, 1);
}

TEST_F(CoreTest, BudgetEndsALoopAndCyclesOnlyGrow) {
  Load(kCode, {0xEB, 0xFE});  // jmp $
  EXPECT_EQ(core.Run(500), RunExit::Budget);
  const uint64_t first = core.Cycles();
  EXPECT_GE(first, 500u);
  // A target already reached still runs one instruction.
  EXPECT_EQ(core.Run(0), RunExit::Budget);
  EXPECT_GT(core.Cycles(), first);
}

// A long repeat gives way at the run's target with IP back at its prefix and
// its progress in CX and DI, and the next run finishes it.
TEST_F(CoreTest, RepeatGivesWayAtTheTargetAndResumes) {
  Load(kCode, {0xF3, 0xAA, kHlt});  // rep stosb
  regs.es = 0x1000;
  regs.cx = 1000;
  regs.ax = 0x5A;
  EXPECT_EQ(core.Run(200), RunExit::Budget);
  EXPECT_EQ(regs.ip, kCode);
  EXPECT_GT(regs.cx, 0);
  EXPECT_LT(regs.cx, 1000);
  EXPECT_EQ(regs.di, 1000 - regs.cx);
  EXPECT_EQ(core.Run(core.Cycles() + 100000), RunExit::Halted);
  EXPECT_EQ(regs.cx, 0);
  EXPECT_EQ(regs.di, 1000);
  EXPECT_EQ(bus.memory.Read8(0x10000 + 999), 0x5A);
  EXPECT_EQ(bus.memory.Read8(0x10000 + 1000), 0);
}

TEST_F(CoreTest, CountIsUpToDateAtEachPortAccess) {
  Load(kCode, {0x90, 0x90, 0xE6, 0x10, 0x90, 0xE6, 0x11, kHlt});
  std::vector<uint64_t> seen;
  bus.onOut = [&](uint16_t, uint8_t) { seen.push_back(core.Cycles()); };
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GE(seen[0], 2u * kCycles[0x90]);
  EXPECT_GE(seen[1], seen[0] + kCycles[0x90]);
  EXPECT_LE(seen[1], core.Cycles());
}

// A port callback runs other code on the same core; a stop requested in the
// nested run ends that run only.
TEST_F(CoreTest, StopEndsOnlyTheNestedRun) {
  Load(kCode, {0xE6, 0x10, 0x43, kHlt});         // out 10h; inc bx; hlt
  Load(0x2000, {0x41, 0xE6, 0x11, 0x41, 0x41});  // inc cx; out 11h; inc cx...
  RunExit nested = RunExit::Budget;
  bus.onOut = [&](uint16_t port, uint8_t) {
    if (port == 0x11) {
      core.RequestStop();
      return;
    }
    const Regs saved = regs;
    regs.ip = 0x2000;
    nested = core.Run(core.Cycles() + 1000);
    const uint16_t cx = regs.cx;
    regs = saved;
    regs.cx = cx;
  };
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(nested, RunExit::Stopped);
  EXPECT_EQ(regs.cx, 1);  // the nested run stopped after its OUT
  EXPECT_EQ(regs.bx, 1);  // the outer run went on to its HLT
  EXPECT_EQ(regs.ip, kCode + 4);
}

TEST_F(CoreTest, EscapeTakenLeavesExecutionWhereThePlatformPutIt) {
  Load(kCode, {0xF1, 0x0F, 0x01, 0x02, kHlt});
  std::vector<uint32_t> calls;
  bus.onEscape = [&](uint32_t linear) {
    calls.push_back(linear);
    regs.ip = static_cast<uint16_t>(regs.ip + 4);
    regs.ax = 0x1234;
    return true;
  };
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(calls, std::vector<uint32_t>{kCode});
  EXPECT_EQ(regs.ax, 0x1234);
  EXPECT_EQ(regs.ip, kCode + 5);
}

TEST_F(CoreTest, EscapeDeclinedIsALockPrefix) {
  Load(kCode, {0xF1, 0x40, kHlt});  // lock inc ax
  int calls = 0;
  bus.onEscape = [&](uint32_t) {
    ++calls;
    return false;
  };
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(regs.ax, 1);
}

TEST_F(CoreTest, HostExceptionFromACallbackLeavesTheCoreUsable) {
  Load(kCode, {0xE6, 0x10, kHlt});
  bus.onOut = [](uint16_t, uint8_t) { throw std::runtime_error("device"); };
  EXPECT_THROW(core.Run(1000), std::runtime_error);
  bus.onOut = nullptr;
  regs.ip = kCode;
  EXPECT_EQ(core.Run(core.Cycles() + 1000), RunExit::Halted);
  EXPECT_EQ(regs.ip, kCode + 3);
}

// Inputs where the host's own arithmetic would misbehave or an instruction
// never ends: each raises its exception at the instruction.
struct FaultCase {
  const char* name;
  std::vector<uint8_t> code;
  uint16_t ax, dx;
  uint8_t vector;
};

class FaultTest : public CoreTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, RaisesAtTheInstruction) {
  const FaultCase& c = GetParam();
  Load(kCode, c.code);
  HandlerFor(c.vector);
  regs.ax = c.ax;
  regs.dx = c.dx;
  regs.bx = 0xFFFF;
  EXPECT_EQ(core.Run(100000), RunExit::Halted);
  EXPECT_EQ(regs.ip, HandlerIp(c.vector));
  EXPECT_EQ(StackWord(regs.sp), kCode);
}

INSTANTIATE_TEST_SUITE_P(
    Core, FaultTest,
    ::testing::Values(FaultCase{"IdivMostNegativeByMinusOne", {0xF7, 0xFB}, 0x0000, 0x8000, 0},
                      FaultCase{"IdivByteMostNegativeByMinusOne", {0xF6, 0xFB}, 0x8000, 0, 0},
                      FaultCase{"AamByZero", {0xD4, 0x00}, 0, 0, 0},
                      FaultCase{"ElevenBytes",
                                {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x90},
                                0,
                                0,
                                13},
                      FaultCase{"PrefixesWithoutEnd", std::vector<uint8_t>(64, 0xF3), 0, 0, 13},
                      FaultCase{"WordAtSegmentEnd", {0x8B, 0x07}, 0, 0, 13},
                      FaultCase{"BoundOutOfRange", {0x62, 0x06, 0x00, 0x05}, 5, 0, 5},
                      FaultCase{"ProtectedModeOnly", {0x0F, 0x00, 0xC0}, 0, 0, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// Protected mode is out of reach: LMSW keeps PE clear.
TEST_F(CoreTest, LmswDoesNotEnterProtectedMode) {
  Load(kCode, {0x0F, 0x01, 0xF0,  // lmsw ax
               0x0F, 0x01, 0xE3,  // smsw bx
               kHlt});
  regs.ax = 0x000F;
  EXPECT_EQ(core.Run(1000), RunExit::Halted);
  EXPECT_EQ(regs.bx & 1, 0);
  EXPECT_EQ(regs.bx & 0x000E, 0x000E);
}

}  // namespace
}  // namespace pc::cpu286
