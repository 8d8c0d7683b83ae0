// Host time of a disk-swap pop-up cycle (image out to the swap files, the
// pop-up, image back) with 0, 500 and 5,000 other files on drive C:. The
// cost should not grow with the drive. Every attribute change is synced to
// the host disk, so on a real disk the syncs dominate; with TMPDIR=/dev/shm
// the figures are the drive's own work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr int kPopups = 8;
constexpr pc::Micros kSpacingUs = 2 * pc::kMicrosPerSecond;

void DiskSwapPopup(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ResidentPc pc(Medium::DiskTwoFiles);
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%05d.TXT", i);
      std::ofstream(pc.DriveC() / name) << "x";
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point first{}, last{};
    int popups = 0;
    pc.popup = [&](ResidentPc::Popup&) { ++popups; };
    pc.host = [&](pc::Runtime& rt) {
      ResidentPc::Exec(rt, "POPTSR", "");
      pc::Scheduler& s = pc.machine().scheduler();
      s.In(300 * pc::kMicrosPerMs, [&] { first = Clock::now(); });
      for (int i = 0; i < kPopups; ++i) pc.HotkeyIn(300 * pc::kMicrosPerMs + i * kSpacingUs);
      s.In(300 * pc::kMicrosPerMs + kPopups * kSpacingUs, [&] { last = Clock::now(); });
      pc.PressIn(300 * pc::kMicrosPerMs + kPopups * kSpacingUs + 1000, "x", 0);
      ResidentPc::Exec(rt, "VICTIM", "");
    };
    std::string fault = pc.Run();
    if (!fault.empty() || popups != kPopups) {
      state.SkipWithError(fault.empty() ? "pop-ups missing" : fault.c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(last - first).count() / kPopups);
  }
}

BENCHMARK(DiskSwapPopup)
    ->Arg(0)
    ->Arg(500)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ringpick::testing
