// How much faster than real time an idle machine runs: the timer ticking at
// 18.2 Hz and a program waiting for a key through interrupt 16h function 00h
// for 60 virtual seconds. The "speed" counter is virtual seconds per wall
// second; the goal is at least 2000.
#include <benchmark/benchmark.h>

#include "pc/board/wiring.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/scan_codes.h"

namespace {

constexpr pc::Micros kIdleUs = 60 * pc::kMicrosPerSecond;

void BM_IdleMachineWaitingForAKey(benchmark::State& state) {
  pc::Machine m;
  pc::WireDevices(m);
  pc::WireBios(m);
  double virtualSeconds = 0;
  for (auto _ : state) {
    m.PowerOn();
    pc::Cpu& cpu = m.cpu();
    cpu.r.ss = 0x0900;
    cpu.r.sp = 0xFFF0;
    cpu.Sti();
    auto& keyboard = m.Get<pc::KeyboardController>();
    m.scheduler().At(kIdleUs, [&keyboard] {
      keyboard.Feed(pc::KeyStrokeScanCodes(*pc::FindKey("enter"), pc::kModNone));
    });
    cpu.r.ax = 0x0000;
    cpu.Int(0x16);
    benchmark::DoNotOptimize(cpu.r.ax);
    if (cpu.r.ax != 0x1C0D) state.SkipWithError("the key did not arrive");
    virtualSeconds += static_cast<double>(cpu.Now()) / pc::kMicrosPerSecond;
  }
  state.counters["speed"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleMachineWaitingForAKey)->Unit(benchmark::kMillisecond);

}  // namespace
