// Machine code through the whole CPU context: the core over the PC's bus
// (memory through the A20 gate, virtual time caught up between slices), as
// a real program runs. Reports guest instructions per host second; the
// core's own benchmark (cpu_bench) runs the same kind of loop on a flat bus.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/machine/cpu.h"

namespace {

// 10 x 10,000 turns of ten instructions (loads, stores, ALU, a shift, a
// compare and branch, LOOP), then RETF; the source is the inner loop of
// bench/programs/cpuloop.com.asm.
const std::vector<uint8_t> kLoop = {0xbf, 0x0a, 0x00,        // mov di,10
                                    0xb9, 0x10, 0x27,        // outer: mov cx,10000
                                    0x89, 0xcb,              // inner: mov bx,cx
                                    0x83, 0xe3, 0x3e,        // and bx,3Eh
                                    0x8b, 0x87, 0x00, 0x02,  // mov ax,[bx+200h]
                                    0x01, 0xc8,              // add ax,cx
                                    0x89, 0x87, 0x00, 0x02,  // mov [bx+200h],ax
                                    0x31, 0xc2,              // xor dx,ax
                                    0xd1, 0xe2,              // shl dx,1
                                    0x39, 0xc2,              // cmp dx,ax
                                    0x75, 0x01,              // jne next
                                    0x45,                    // inc bp
                                    0xe2, 0xe6,              // next: loop inner
                                    0x4f,                    // dec di
                                    0x75, 0xe0,              // jnz outer
                                    0xcb};                   // retf

void MachineCodeLoop(benchmark::State& state) {
  pc::Memory memory;
  pc::Scheduler scheduler;
  pc::IoBus io;
  pc::CodeMap code(memory);
  pc::EventLog log(scheduler);
  pc::Cpu cpu(memory, scheduler, io, code, log);
  // A timer tick's worth of events, so slices end as they do in the PC.
  std::function<void()> tick = [&] { scheduler.In(54925, tick); };
  scheduler.In(54925, tick);
  const pc::FarPtr at = pc::MakeFar(0x2000, 0);
  memory.CopyIn(at.ToLinear(), kLoop);
  cpu.r.ss = 0x3000;
  cpu.r.sp = 0xFFFE;
  cpu.r.ds = 0x2000;
  uint64_t before = cpu.InstructionsExecuted();
  for (auto _ : state) cpu.CallFar(at);
  state.SetItemsProcessed(static_cast<int64_t>(cpu.InstructionsExecuted() - before));
}
BENCHMARK(MachineCodeLoop)->Unit(benchmark::kMillisecond);

}  // namespace
