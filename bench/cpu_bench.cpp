// The 80286 core on a CPU-bound machine-code loop over a flat bus: register
// and memory MOV/ADD, INC, CMP, a conditional jump, LOOP, LODSB/STOSB and a
// REP MOVSW. Reports instructions per second (items_per_second); the bar is
// 150 million.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

#include "pc/cpu286/core.h"
#include "pc/cpu286/flat_bus.h"

namespace {

using pc::cpu286::Core;
using pc::cpu286::FlatBus;

// At 0000:0100 (nasm, org 100h):
constexpr uint8_t kLoop[] = {
    0xB9, 0xC8, 0x00,  // outer: mov cx, 200
    0x31, 0xF6,        //        xor si, si
    0xBF, 0x00, 0x80,  //        mov di, 8000h
    0x8B, 0x04,        // inner: mov ax, [si]
    0x01, 0xD8,        //        add ax, bx
    0x89, 0x45, 0x02,  //        mov [di+2], ax
    0x46,              //        inc si
    0x43,              //        inc bx
    0x80, 0xFB, 0x80,  //        cmp bl, 80h
    0x75, 0x02,        //        jne skip
    0x30, 0xDB,        //        xor bl, bl
    0x03, 0x52, 0x04,  // skip:  add dx, [bp+si+4]
    0xAC,              //        lodsb
    0xAA,              //        stosb
    0xE2, 0xE9,        //        loop inner
    0xB9, 0x10, 0x00,  //        mov cx, 16
    0xF3, 0xA5,        //        rep movsw
    0xEB, 0xDA,        //        jmp outer
};

void BM_CpuLoop(benchmark::State& state) {
  FlatBus bus;
  for (size_t i = 0; i < std::size(kLoop); ++i)
    bus.Write8(0x100 + static_cast<uint32_t>(i), kLoop[i]);
  pc::Regs regs;
  regs.cs = 0;
  regs.ip = 0x100;
  regs.ds = regs.es = regs.ss = 0x1000;
  regs.sp = 0xFFFE;
  Core<FlatBus> core(regs, bus);
  const uint64_t first = core.Instructions();
  for (auto _ : state) {
    // About a millisecond of a 12 MHz 286 per run, as the platform slices it.
    core.Run(core.Cycles() + 12000);
  }
  state.SetItemsProcessed(static_cast<int64_t>(core.Instructions() - first));
  benchmark::DoNotOptimize(regs.dx);
}
BENCHMARK(BM_CpuLoop);

}  // namespace
