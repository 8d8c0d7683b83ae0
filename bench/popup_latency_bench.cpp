// Virtual time from the hotkey to the start of the pop-up procedure, for
// each swap medium: the swap-in of the image is most of it. The program
// interrupted is waiting for a key through interrupt 16h.
#include <benchmark/benchmark.h>

#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

void PopupLatency(benchmark::State& state, Medium medium, const char* tail) {
  pc::Micros latencyUs = 0;
  for (auto _ : state) {
    ResidentPc pc(medium);
    pc::Micros popupAt = 0;
    pc::Micros pressedAt = 0;
    pc.popup = [&](ResidentPc::Popup& p) {
      popupAt = p.rt.cpu().Now();
      pressedAt = pc.lastPressUs;
    };
    pc.host = [&](pc::Runtime& rt) {
      ResidentPc::Exec(rt, "POPTSR", tail);
      pc.HotkeyIn(300 * pc::kMicrosPerMs);
      pc.PressIn(20 * pc::kMicrosPerSecond, "x", 0);
      ResidentPc::Exec(rt, "VICTIM", "");
    };
    std::string fault = pc.Run();
    if (!fault.empty() || popupAt == 0) {
      state.SkipWithError(fault.empty() ? "no pop-up" : fault.c_str());
      return;
    }
    latencyUs = popupAt - pressedAt;
  }
  state.counters["virtual_ms"] = static_cast<double>(latencyUs) / 1000.0;
}

BENCHMARK_CAPTURE(PopupLatency, Ems, Medium::Ems, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PopupLatency, Xms, Medium::Xms, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PopupLatency, DiskInPlace, Medium::DiskInPlace, "/INPLACE")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PopupLatency, DiskTwoFiles, Medium::DiskTwoFiles, "")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ringpick::testing
