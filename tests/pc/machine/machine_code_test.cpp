// Machine code and C++ entries calling each other through the CPU context.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "cpu_fixture.h"
#include "pc/machine/errors.h"

namespace pc {
namespace {

using MachineCodeTest = CpuFixture;

const FarPtr kCode = MakeFar(0x2000, 0x0100);
const FarPtr kCppAt = MakeFar(0x3000, 0x0000);

TEST_F(MachineCodeTest, CppInterruptRunsMachineCodeHandlerUntilItsIret) {
  Bytes(kCode, {0xB8, 0x34, 0x12,  // mov ax,1234h
                0xF9,              // stc
                0xCF});            // iret
  memory.SetVector(0x60, kCode);
  cpu.r.cs = 0x1111;
  cpu.r.ip = 0x2222;

  cpu.Int(0x60);

  EXPECT_EQ(cpu.r.ax, 0x1234);
  EXPECT_FALSE(cpu.r.Carry()) << "IRET restores the flags the interrupt pushed";
  EXPECT_EQ(cpu.r.sp, 0x1000);
  EXPECT_EQ(cpu.r.cs, 0x1111);
  EXPECT_EQ(cpu.r.ip, 0x2222);
}

TEST_F(MachineCodeTest, ChainedMachineCodeHandlerReturnsFlagsWithRetf2) {
  Bytes(kCode, {0xF9,                // stc
                0xCA, 0x02, 0x00});  // retf 2
  cpu.CallInterruptHandler(kCode, 0x0202);

  EXPECT_TRUE(cpu.r.Carry());
  EXPECT_EQ(cpu.r.sp, 0x1000);
}

TEST_F(MachineCodeTest, MachineCodeAndCppCallEachOtherNested) {
  // C++ calls machine code, which interrupts into C++, which calls machine
  // code again; every level comes back to the one below.
  const FarPtr inner = MakeFar(0x2000, 0x0200);
  Bytes(inner, {0x43,    // inc bx
                0xCB});  // retf
  std::vector<int> order;
  CppHandler(0x61, kCppAt, [&](Cpu& c) {
    order.push_back(2);
    c.CallFar(inner);
    order.push_back(3);
    c.r.ax = 0x0042;
  });
  Bytes(kCode, {0xBB, 0x01, 0x00,  // mov bx,1
                0xCD, 0x61,        // int 61h
                0x43,              // inc bx
                0xCB});            // retf
  order.push_back(1);
  cpu.CallFar(kCode);

  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cpu.r.ax, 0x0042);
  EXPECT_EQ(cpu.r.bx, 3);
  EXPECT_EQ(cpu.r.sp, 0x1000);
}

TEST_F(MachineCodeTest, CppEntryKeepsTheStatusFlagsItSetForMachineCode) {
  CppHandler(0x21, kCppAt, [](Cpu& c) {
    c.r.SetCarry(true);
    c.r.ax = 0x0002;
  });
  Bytes(kCode, {0xFB,              // sti
                0xCD, 0x21,        // int 21h
                0x73, 0x03,        // jnc +3
                0xBB, 0xEE, 0xEE,  // mov bx,0EEEEh
                0xCB});            // retf
  cpu.CallFar(kCode);

  EXPECT_EQ(cpu.r.bx, 0xEEEE) << "the carry came back";
  EXPECT_TRUE(cpu.r.InterruptsEnabled()) << "IF came back from the pushed flags";
}

TEST_F(MachineCodeTest, CppHandlerChainsToMachineCodeWithJumpFarFromEitherCaller) {
  // The previous handler is machine code; ours is C++ and passes on with a
  // JMP FAR, whether machine code or C++ raised the interrupt.
  const FarPtr previous = MakeFar(0x2000, 0x0300);
  Bytes(previous, {0x41,    // inc cx
                   0xCF});  // iret
  CppHandler(0x62, kCppAt, [&](Cpu& c) {
    c.r.dx++;
    c.JumpFar(previous);
  });
  Bytes(kCode, {0xCD, 0x62,  // int 62h
                0xCB});      // retf

  cpu.CallFar(kCode);
  cpu.Int(0x62);

  EXPECT_EQ(cpu.r.dx, 2);
  EXPECT_EQ(cpu.r.cx, 2);
  EXPECT_EQ(cpu.r.sp, 0x1000);
}

TEST_F(MachineCodeTest, HardwareInterruptReachesCppWhileAMachineCodeLoopRuns) {
  // The loop waits for its flag byte, which only the interrupt sets.
  const FarPtr flag = MakeFar(0x2000, 0x0000);
  Bytes(kCode, {0xFB,                    // sti
                0x41,                    // l: inc cx
                0x2E, 0x80, 0x3E, 0x00,  // cmp byte cs:[0],0
                0x00, 0x00,              //
                0x74, 0xF7,              // je l
                0xCB});                  // retf
  CppHandler(0x08, kCppAt, [&](Cpu&) {
    memory.Write8(flag.ToLinear(), 1);
    pic.inService = false;
  });
  scheduler.In(1000, [&] { pic.pending = true; });

  cpu.CallFar(kCode);

  EXPECT_GT(cpu.r.cx, 100) << "the loop ran until the interrupt";
  EXPECT_GE(cpu.Now(), 1000u);
  EXPECT_LT(cpu.Now(), 1100u) << "taken soon after it was raised";
}

TEST_F(MachineCodeTest, HltWaitsForTheNextEventAndTakesItsInterrupt) {
  Micros seen = 0;
  CppHandler(0x08, kCppAt, [&](Cpu& c) {
    seen = c.Now();
    pic.inService = false;
  });
  scheduler.In(54925, [&] { pic.pending = true; });
  Bytes(kCode, {0xFB,    // sti
                0xF4,    // hlt
                0xCB});  // retf

  cpu.CallFar(kCode);

  EXPECT_GE(seen, 54925u);
  EXPECT_LT(seen, 54925u + 5) << "taken as the event came, after the interrupt's own cycles";
  EXPECT_LT(cpu.InstructionsExecuted(), 10u) << "halting does not spin";
}

TEST_F(MachineCodeTest, PollingBetweenStretchesOfWorkDoesNotWaitForTheNextEvent) {
  // The keyboard service polls as the BIOS's does. A program that works
  // between its polls goes on at once; one that only polls waits.
  CppHandler(0x16, kCppAt, [](Cpu& c) {
    c.IdlePoll();
    c.r.SetZeroFlag(true);  // no key
  });
  std::function<void()> tick = [&] { scheduler.In(54925, tick); };
  scheduler.In(54925, tick);
  Bytes(kCode, {0xBB, 0x32, 0x00,  // mov bx,50
                0xB9, 0xF4, 0x01,  // turn: mov cx,500
                0xE2, 0xFE,        // work: loop work
                0xB4, 0x01,        // mov ah,1
                0xCD, 0x16,        // int 16h
                0x4B,              // dec bx
                0x75, 0xF4,        // jnz turn
                0xCB});            // retf
  cpu.CallFar(kCode);
  EXPECT_LT(cpu.Now(), 54925u) << "fifty stretches of work, no tick waited for";

  Bytes(kCode, {0xBB, 0x64, 0x00,  // mov bx,100
                0xB4, 0x01,        // poll: mov ah,1
                0xCD, 0x16,        // int 16h
                0x4B,              // dec bx
                0x75, 0xF9,        // jnz poll
                0xCB});            // retf
  Micros before = cpu.Now();
  cpu.CallFar(kCode);
  EXPECT_GE(cpu.Now() - before, 54925u * 10) << "a bare polling loop waits tick by tick";
}

TEST_F(MachineCodeTest, InstructionsTakeVirtualTime) {
  // 1000 times round a LOOP: time moves by the cycles at 12 MHz.
  Bytes(kCode, {0xB9, 0xE8, 0x03,  // mov cx,1000
                0xE2, 0xFE,        // l: loop l
                0xCB});            // retf
  Micros before = cpu.Now();
  cpu.CallFar(kCode);
  Micros spent = cpu.Now() - before;
  EXPECT_GT(spent, 500u);  // LOOP takes 8 cycles on the 286 when it jumps
  EXPECT_LT(spent, 2000u);
}

struct ExceptionCase {
  const char* name;
  std::vector<uint8_t> code;
  uint8_t vector;
  uint16_t faultOffset;  // where the pushed IP points
};

class ExceptionTest : public MachineCodeTest,
                      public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionTest, ReachesItsVectorWithTheFaultingAddress) {
  const ExceptionCase& c = GetParam();
  memory.CopyIn(kCode.ToLinear(), c.code);
  FarPtr pushed{};
  CppHandler(c.vector, kCppAt, [&](Cpu& cpu) {
    Linear frame = cpu.CurrentFrame();
    pushed = FarPtr{memory.Read16(frame), memory.Read16(frame + 2)};
    // Resume after the two-byte instruction, as a handler that skips it.
    memory.Write16(frame, static_cast<uint16_t>(pushed.offset + 2));
  });
  cpu.CallFar(kCode);
  EXPECT_EQ(pushed, kCode.Plus(c.faultOffset));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionTest,
                         ::testing::Values(ExceptionCase{"DivideByZero",
                                                         {0x31, 0xC9,  // xor cx,cx
                                                          0xF7, 0xF1,  // div cx
                                                          0xCB},       // retf
                                                         0x00,
                                                         2},
                                           ExceptionCase{"InvalidOpcode",
                                                         {0x90,        // nop
                                                          0x0F, 0xFF,  // (no such instruction)
                                                          0xCB},       // retf
                                                         0x06,
                                                         1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineCodeTest, ReturnToTheHostWithTheStackMovedIsAMachineFault) {
  Bytes(kCode, {0x50,                            // push ax
                0xEA, 0xE0, 0xFF, 0x00, 0xF0});  // jmp far F000:FFE0, the host's return
  EXPECT_THROW(cpu.CallFar(kCode), MachineFault);
  EXPECT_TRUE(log.Contains("fault return to the host with the stack moved (SS:SP 0900:0FFA)"))
      << ::testing::PrintToString(log.Events());
}

TEST_F(MachineCodeTest, TheA20GateDecidesWhetherFFFF0010ReachesTheHighMemoryArea) {
  memory.Write8(0x000000, 0x11);
  memory.SetA20(true);
  memory.Write8(0x100000, 0x22);
  Bytes(kCode, {0xB8, 0xFF, 0xFF,  // mov ax,0FFFFh
                0x8E, 0xD8,        // mov ds,ax
                0xA0, 0x10, 0x00,  // mov al,[10h]
                0xCB});            // retf
  cpu.CallFar(kCode);
  EXPECT_EQ(cpu.r.AL(), 0x22);
  memory.SetA20(false);
  cpu.CallFar(kCode);
  EXPECT_EQ(cpu.r.AL(), 0x11) << "wraps to 0000:0000 with the gate off";
}

TEST_F(MachineCodeTest, ACallToAnAddressWhoseTagIsGoneRunsTheBytesThere) {
  FarPtr at = MakeFar(0x2000, 0);
  code.Register(at, "swapped", [](Cpu&) { FAIL() << "the C++ entry is gone"; });
  Bytes(at, {0xB8, 0x99, 0x00,  // mov ax,99h: the program put back is real code
             0xCB});            // retf
  cpu.CallFar(at);
  EXPECT_EQ(cpu.r.ax, 0x0099);
}

}  // namespace
}  // namespace pc
