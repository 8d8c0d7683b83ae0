#include "pc/machine/cpu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "cpu_fixture.h"
#include "pc/machine/errors.h"

namespace pc {
namespace {

using CpuTest = CpuFixture;

TEST_F(CpuTest, SoftwareInterruptRunsTheVectorsCodeAndReturnsItsStatusFlags) {
  std::vector<uint16_t> seen;
  CppHandler(0x21, MakeFar(0x1000, 0x0010), [&](Cpu& c) {
    seen.push_back(c.r.ax);
    EXPECT_FALSE(c.r.InterruptsEnabled());  // INT clears IF
    c.r.SetCarry(true);
    c.r.ax = 0x0005;
  });
  cpu.r.Set(Flag::Interrupt, true);
  cpu.r.ax = 0x3D02;

  cpu.Int(0x21);

  EXPECT_EQ(seen, std::vector<uint16_t>{0x3D02});
  EXPECT_EQ(cpu.r.ax, 0x0005);
  EXPECT_TRUE(cpu.r.Carry());
  EXPECT_TRUE(cpu.r.InterruptsEnabled());  // IF comes back from the pushed flags
  EXPECT_EQ(cpu.r.sp, 0x1000);
}

// How the interrupted program's code passes control on.
enum class CallKind { FarCall, SoftwareInterrupt, HardwareInterrupt, ChainedHandler };

struct ReturnCase {
  const char* name;
  CallKind kind;
  bool comesBack;  // the program's code is in memory again before the return
  const char* fault;
  friend void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }
};

class ReturnIntoCodeTest : public CpuTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnIntoCodeTest, ReturnsOnlyIntoCodeThatIsStillThere) {
  const ReturnCase& c = GetParam();
  FarPtr program = MakeFar(0x2000, 0), handler = MakeFar(0x3000, 0);
  bool carriedOn = false;
  // The handler swaps the program out (and, when the case says so, back in).
  code.Register(handler, "handler", [&](Cpu& cpu) {
    std::vector<uint8_t> bytes(16);
    memory.CopyOut(program.ToLinear(), bytes);
    memory.Fill(program.ToLinear(), 16, 0x00);
    cpu.Spend(10);
    if (c.comesBack) memory.CopyIn(program.ToLinear(), bytes);
    pic.inService = false;
  });
  memory.SetVector(0x60, handler);
  pic.vector = 0x60;
  code.Register(program, "program", [&](Cpu& cpu) {
    switch (c.kind) {
      case CallKind::FarCall:
        cpu.CallFar(handler);
        break;
      case CallKind::SoftwareInterrupt:
        cpu.Int(0x60);
        break;
      case CallKind::HardwareInterrupt:
        pic.pending = true;
        cpu.Sti();
        break;
      case CallKind::ChainedHandler:
        cpu.CallInterruptHandler(handler);
        break;
    }
    carriedOn = true;
  });

  if (c.fault[0] == 0) {
    cpu.CallFar(program);
    EXPECT_TRUE(carriedOn);
  } else {
    EXPECT_THROW(cpu.CallFar(program), MachineFault);
    EXPECT_FALSE(carriedOn);
    EXPECT_TRUE(log.Contains(std::string("fault ") + c.fault))
        << ::testing::PrintToString(log.Events());
  }
}

constexpr char kIretIntoGone[] = "interrupt return into program at 2000:0000, whose code is gone";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnIntoCodeTest,
    ::testing::Values(
        ReturnCase{"RetfIntoSwappedOut", CallKind::FarCall, false,
                   "far return into program at 2000:0000, whose code is gone"},
        ReturnCase{"IretIntoSwappedOut", CallKind::SoftwareInterrupt, false, kIretIntoGone},
        ReturnCase{"HardwareIretIntoSwappedOut", CallKind::HardwareInterrupt, false, kIretIntoGone},
        ReturnCase{"ChainedIretIntoSwappedOut", CallKind::ChainedHandler, false, kIretIntoGone},
        ReturnCase{"RetfIntoCodeBackInPlace", CallKind::FarCall, true, ""},
        ReturnCase{"IretIntoCodeBackInPlace", CallKind::HardwareInterrupt, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CpuTest, VectorAtBareIretReturnsAtOnce) {
  memory.Write8(MakeFar(0xF000, 0xFF53).ToLinear(), 0xCF);
  memory.SetVector(0x1B, MakeFar(0xF000, 0xFF53));
  cpu.r.ax = 0x1234;

  cpu.Int(0x1B);

  EXPECT_EQ(cpu.r.ax, 0x1234);
  EXPECT_EQ(cpu.r.sp, 0x1000);
}

TEST_F(CpuTest, HardwareInterruptWaitsForIfAndAPlatformCall) {
  int ticks = 0;
  CppHandler(0x08, MakeFar(0xF000, 0x0100), [&](Cpu&) {
    ++ticks;
    pic.inService = false;  // EOI
  });
  scheduler.In(50, [&] { pic.pending = true; });

  cpu.Cli();
  cpu.Spend(100);
  EXPECT_EQ(ticks, 0) << "IF clear: the request must wait";
  cpu.Sti();
  EXPECT_EQ(ticks, 1);
}

TEST_F(CpuTest, HandlerThatLeavesTheStackMovedFaults) {
  CppHandler(0x60, MakeFar(0x3000, 0), [](Cpu& c) { c.Push16(1); });
  EXPECT_THROW(cpu.Int(0x60), MachineFault);
}

TEST_F(CpuTest, IdlePollingHaltsUntilTheNextEvent) {
  bool fired = false;
  scheduler.In(54925, [&] { fired = true; });
  int polls = 0;
  while (!fired) {
    cpu.IdlePoll();
    ++polls;
  }
  EXPECT_LE(polls, Cpu::kIdlePollsBeforeHalt);
  EXPECT_EQ(cpu.Now(), 54925u);
}

TEST_F(CpuTest, JumpFarRunsTheTargetInTheCurrentFrame) {
  std::vector<int> order;
  FarPtr previous = MakeFar(0xF000, 0x0200);
  code.Register(previous, "previous", [&](Cpu& c) {
    order.push_back(2);
    c.r.ax = 0x4242;
  });
  CppHandler(0x16, MakeFar(0x1000, 0x0300), [&](Cpu& c) {
    order.push_back(1);
    c.JumpFar(previous);
  });

  cpu.Int(0x16);

  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(cpu.r.ax, 0x4242);
  EXPECT_EQ(cpu.r.sp, 0x1000);
}

}  // namespace
}  // namespace pc
