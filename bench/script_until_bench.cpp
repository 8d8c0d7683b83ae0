// How much faster than real time a script runs while it waits at the DOS
// prompt: `wait` for ten virtual minutes, and `until` for a text that never
// shows (it looks at the screen all the while). The "speed" counter is
// virtual seconds per host second; an idle `until` should reach 50,000.
#include <benchmark/benchmark.h>

#include "bench_script.h"

namespace {

constexpr pc::Micros kMarkUs = 5 * pc::kMicrosPerSecond;  // the prompt is up by then

void IdleScript(benchmark::State& state, const char* script, int expectedExit) {
  bench::TempFolder folder("ringpick-bench-until");
  double virtualSeconds = 0, hostSeconds = 0;
  for (auto _ : state) {
    auto run = bench::RunTimed(folder.Path(), script, kMarkUs);
    if (run.exitCode != expectedExit) {
      state.SkipWithError(run.output.c_str());
      return;
    }
    virtualSeconds += run.virtualSeconds;
    hostSeconds += run.hostSeconds;
    state.SetIterationTime(run.hostSeconds);
  }
  state.counters["speed"] = virtualSeconds / hostSeconds;
}

// The `until` runs out after ten minutes: that is its failure, expected here.
BENCHMARK_CAPTURE(IdleScript, Until, "until \"C:\\\\>\"\nuntil \"NEVER SHOWN\" 605000\n", 1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdleScript, Wait, "until \"C:\\\\>\"\nwait 605000\n", 0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
