// Host time of directory searches as the folder grows: DIR of a folder of
// 500 to 50,000 files, per file listed (it should stay flat), and a find
// first for a plain name (a file's own look-up, flat from an empty folder to
// 50,000 files). Put TMPDIR on a memory file system (/dev/shm) to see the
// drive's own work rather than the host disk's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "bench_script.h"
#include "pc/board/wiring.h"
#include "pc/dos/dos.h"

namespace {

void FillFolder(const std::filesystem::path& folder, int files) {
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    std::ofstream(folder / name) << "x";
  }
}

void DirPerFile(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  bench::TempFolder folder("ringpick-bench-dir");
  FillFolder(folder.Path(), files);
  for (auto _ : state) {
    auto run = bench::RunTimed(folder.Path(),
                               "until \"C:\\\\>\"\ntype DIR\\r\n"
                               "until \"bytes free\" 36000000\nquit\n");
    if (run.exitCode != 0) {
      state.SkipWithError(run.output.c_str());
      return;
    }
    state.SetIterationTime(run.hostSeconds / files);
  }
  state.counters["files"] = files;
}
BENCHMARK(DirPerFile)
    ->Arg(50)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A machine with only the DOS kernel over the folder, as the DOS tests build it.
class DosOnly {
 public:
  explicit DosOnly(const std::filesystem::path& folder) {
    pc::MachineConfig config;
    config.drives.push_back(pc::DriveConfig{'C', folder, false, std::nullopt});
    machine_ = std::make_unique<pc::Machine>(config);
    pc::WirePrograms(*machine_, {});
    machine_->Add<pc::Dos>(*machine_);
    machine_->PowerOn();
    pc::Cpu& c = machine_->cpu();
    c.r.ss = 0x0050;
    c.r.sp = 0x0200;
    c.r.ds = c.r.es = kScratch;
  }
  // Find first (4Eh) for `path`; true when found.
  bool FindFirst(const std::string& path) {
    machine_->memory().WriteAsciiz(pc::MakeFar(kScratch, 0), path);
    pc::Cpu& c = machine_->cpu();
    c.r.ax = 0x4E00;
    c.r.cx = 0;
    c.r.ds = kScratch;
    c.r.dx = 0;
    c.Int(0x21);
    return !c.r.Carry();
  }

 private:
  static constexpr uint16_t kScratch = 0xD000;
  std::unique_ptr<pc::Machine> machine_;
};

void ExactNameFindFirst(benchmark::State& state) {
  const auto files = static_cast<int>(state.range(0));
  bench::TempFolder folder("ringpick-bench-find");
  FillFolder(folder.Path(), files);
  std::ofstream(folder.Path() / "RINGPICK.CFG") << "c";
  DosOnly dos(folder.Path());
  for (auto _ : state) {
    if (!dos.FindFirst("C:\\RINGPICK.CFG")) {
      state.SkipWithError("not found");
      return;
    }
  }
  state.counters["files"] = files;
}
BENCHMARK(ExactNameFindFirst)
    ->Arg(0)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
