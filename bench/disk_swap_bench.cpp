// Host time of a disk-swap pop-up cycle (image out to the swap files, the
// pop-up, image back) with 0, 500 and 5,000 other files on drive C:. The
// cost should not grow with the drive. The "syncs" counter is the host disk
// syncs a pop-up costs (the attribute file's rewrites; at most 2); with
// TMPDIR=/dev/shm the times are the drive's own work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "pc/dos/dos.h"
#include "pc/dos/host_folder_drive.h"
#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr int kPopups = 24;
constexpr pc::Micros kSpacingUs = 2 * pc::kMicrosPerSecond;

void DiskSwapPopup(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  uint64_t syncs = 0, popupsSeen = 0;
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
    pc::HostFolderDrive* drive = pc.machine().Get<pc::Dos>().Drive(2);
    uint64_t syncsAtFirst = 0, syncsAtLast = 0;
    pc.popup = [&](ResidentPc::Popup&) {
      if (popups == 0) syncsAtFirst = drive->Syncs();
      syncsAtLast = drive->Syncs();
      ++popups;
    };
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
    syncs += syncsAtLast - syncsAtFirst;
    popupsSeen += kPopups - 1;
  }
  state.counters["syncs"] = static_cast<double>(syncs) / static_cast<double>(popupsSeen);
}

BENCHMARK(DiskSwapPopup)
    ->Arg(0)
    ->Arg(500)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ringpick::testing
