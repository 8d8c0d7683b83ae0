// Runs a script headless on a standard PC over a host folder as drive C:, as
// `ringpick-pc --script` does, and times a part of it on the host: from the
// first keys the script types (or a virtual instant) to the end of the run,
// in the thread's CPU time.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/headless.h"
#include "console/pc_host.h"
#include "console/ringpick_pc.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "pc/board/wiring.h"
#include "pc/machine/errors.h"

namespace bench {

// The host time of the machine's own thread: the figures hold on a busy host.
struct Clock {
  using time_point = std::chrono::nanoseconds;
  static time_point now() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::nanoseconds(int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec);
  }
};

// A fresh temporary folder, removed with its contents at the end.
class TempFolder {
 public:
  explicit TempFolder(const char* tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Stamps the wall clock when the script first types, or when virtual time
// reaches `markUs` (whichever is set).
class StampingHost : public pc::console::MachineHost {
 public:
  StampingHost(pc::Machine& machine, pc::Micros markUs) : MachineHost(machine), markUs_(markUs) {}
  void FeedKeys(std::span<const uint8_t> scanCodes) override {
    if (!stamped_ && markUs_ == 0) Stamp();
    MachineHost::FeedKeys(scanCodes);
  }
  void Stamp() {
    stamped_ = true;
    at_ = bench::Clock::now();
    virtualAtUs_ = Clock().Now();
  }
  pc::Micros MarkUs() const { return markUs_; }
  bool Stamped() const { return stamped_; }
  bench::Clock::time_point At() const { return at_; }
  pc::Micros VirtualAtUs() const { return virtualAtUs_; }

 private:
  pc::Micros markUs_;
  bool stamped_ = false;
  bench::Clock::time_point at_{};
  pc::Micros virtualAtUs_ = 0;
};

// Sets the mark's event at every power-on (a power-on clears the events).
class Marker : public pc::Component {
 public:
  explicit Marker(StampingHost& host) : host_(host) {}
  void PowerOn() override {
    if (host_.MarkUs() != 0) host_.Clock().At(host_.MarkUs(), [this] { host_.Stamp(); });
  }

 private:
  StampingHost& host_;
};

struct TimedRun {
  int exitCode = -1;
  std::string output;
  double hostSeconds = 0;     // from the stamp to the end of the run
  double virtualSeconds = 0;  // the same span in virtual time
};

// Boots a standard PC on `driveC` and runs `script`, timing from the stamp.
inline TimedRun RunTimed(const std::filesystem::path& driveC, std::string_view script,
                         pc::Micros markUs = 0) {
  pc::MachineConfig config;
  config.drives.push_back(pc::DriveConfig{'C', driveC, false, std::nullopt});
  auto machine = pc::console::BuildRingPickPc(config);
  pc::console::FillDriveC(*machine);
  pc::console::ParsedScript parsed = pc::console::ParseScript(script);
  if (parsed.ok()) pc::console::ResolveKeys(parsed, pc::console::PcKeyResolver{});
  TimedRun run;
  if (!parsed.ok()) {
    run.output = parsed.error;
    return run;
  }
  std::ostringstream out;
  StampingHost host(*machine, markUs);
  auto& runner = machine->Add<pc::console::ScriptRunner>(host, std::move(parsed.steps), out);
  machine->Add<Marker>(host);
  try {
    machine->Run();
  } catch (const pc::MachineFault& fault) {
    runner.ReportFault(fault.what());
  }
  const auto end = bench::Clock::now();
  if (!runner.Finished()) runner.ReportStoppedEarly();
  run.exitCode = runner.ExitCode();
  run.output = out.str();
  if (host.Stamped()) {
    run.hostSeconds = std::chrono::duration<double>(end - host.At()).count();
    run.virtualSeconds =
        static_cast<double>(machine->scheduler().Now() - host.VirtualAtUs()) / pc::kMicrosPerSecond;
  }
  return run;
}

}  // namespace bench
