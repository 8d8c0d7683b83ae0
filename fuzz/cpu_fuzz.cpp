// The 80286 core on random code and registers over a flat bus, checked
// against nothing but itself: every instruction ends (it retires or raises
// an exception, and the cycle count moves on), a run ends at its target or a
// HLT, and the flags never hold what real mode cannot set. The sanitizers
// catch host undefined behaviour on the way.
//
// Input: 28 bytes of registers (AX BX CX DX SI DI BP SP CS IP DS ES SS
// FLAGS, little-endian), then the code placed at CS:IP.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/cpu286/core.h"
#include "pc/cpu286/flat_bus.h"
#include "support/fuzz_input.h"

using pc::cpu286::Core;
using pc::cpu286::FlatBus;
using ringpick::fuzz::Check;

namespace {

constexpr int kSteps = 2000;
constexpr uint64_t kFinalRunCycles = 20000;

uint16_t Word(ringpick::fuzz::FuzzInput& in) {
  const uint8_t lo = in.Byte();
  return static_cast<uint16_t>(lo | (in.Byte() << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One bus for every input (16 MiB is too much to clear each time): the
  // bytes an input wrote are cleared after it.
  static FlatBus bus;
  static std::vector<uint32_t> written;
  ringpick::fuzz::FuzzInput in(data, size);
  pc::Regs regs;
  for (uint16_t* r : {&regs.ax, &regs.bx, &regs.cx, &regs.dx, &regs.si, &regs.di, &regs.bp,
                      &regs.sp, &regs.cs, &regs.ip, &regs.ds, &regs.es, &regs.ss, &regs.flags}) {
    *r = Word(in);
  }
  regs.flags = pc::cpu286::RealModeFlags(regs.flags);

  written.clear();
  bus.LogWrites(&written);
  const uint32_t code = (uint32_t{regs.cs} << 4);
  uint16_t at = regs.ip;
  while (!in.Empty()) bus.Write8(code + at++, in.Byte());

  Core<FlatBus> core(regs, bus);
  for (int i = 0; i < kSteps; ++i) {
    const uint64_t before = core.Cycles();
    const uint64_t retired = core.Instructions();
    // A target already reached: exactly one step.
    const pc::cpu286::RunExit exit = core.Run(before);
    Check(exit != pc::cpu286::RunExit::Stopped);
    Check(core.Cycles() > before);
    Check(core.Instructions() <= retired + 1);
    Check(regs.flags == pc::cpu286::RealModeFlags(regs.flags));
  }
  // One longer run: repeats give way at the target.
  const uint64_t target = core.Cycles() + kFinalRunCycles;
  const pc::cpu286::RunExit exit = core.Run(target);
  Check(exit == pc::cpu286::RunExit::Halted || core.Cycles() >= target);
  Check(regs.flags == pc::cpu286::RealModeFlags(regs.flags));

  bus.LogWrites(nullptr);
  for (const uint32_t linear : written) bus.Write8(linear, 0);
  return 0;
}
