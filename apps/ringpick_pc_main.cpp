// ringpick-pc: the simulated PC in this terminal, or headless from a script.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/drive_c.h"
#include "console/headless.h"
#include "console/interactive.h"
#include "console/key_decoder.h"
#include "console/options.h"
#include "console/pc_host.h"
#include "console/ringpick_pc.h"
#include "console/stop_request.h"
#include "console/web/web_face.h"
#include "pc/board/wiring.h"

namespace {

constexpr int kUsageError = 2;

int Fail(const std::string& message) {
  std::cerr << "ringpick-pc: " << message << "\n";
  return kUsageError;
}

// The system's reason, as "(No such file or directory)".
std::string Reason(int error) {
  return std::string(" (") + std::strerror(error) + ")";
}

// The script's text, or why it cannot be read.
std::optional<std::string> ReadScript(const std::string& path, std::string& reason) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(path, ec)) {
    reason = Reason(!in ? (errno ? errno : ENOENT) : EISDIR);
    return std::nullopt;
  }
  text << in.rdbuf();
  return text.str();
}

// A headless run stopped by Ctrl+C, Ctrl+\, kill or a reader that went
// away ends as a script's end does: the machine stops, its host lines hang
// up and give their locks back, and its temporary drive C: goes. The signals
// are held from before the folder is made; a thread of its own waits for
// them, asks the machine to stop, waits (a bounded time) for main to be done
// with it, removes the folder where that is safe, and ends the process as
// the signal would have. A SIGPIPE from the run's own write stays pending on
// the main thread (the write fails with EPIPE) and ends the process once the
// folder is gone.
class StopSignals {
 public:
  // Long enough for a line's hang-up escape and the modem's answer.
  static constexpr auto kMainDoneWait = std::chrono::seconds(10);

  StopSignals() {
    sigemptyset(&signals_);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals_, s);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  // `folder`: the temporary drive C:, or none.
  void Watch(std::optional<std::filesystem::path> folder) {
    std::thread([signals = signals_, folder] {
      int caught = 0;
      sigwait(&signals, &caught);
      stopping_ = true;
      pc::console::RequestStop(caught);
      const auto deadline = std::chrono::steady_clock::now() + kMainDoneWait;
      while (!mainDone_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Setting up the drive may make the folder again; wait until it is done.
      std::lock_guard setupDone(setup_);
      // The machine may still be filling the folder (or making it again):
      // take it away until it stays away.
      for (int quiet = 0; folder && quiet < 2;) {
        std::error_code ec;
        if (std::filesystem::exists(*folder, ec)) {
          quiet = 0;
          std::filesystem::remove_all(*folder, ec);
        } else {
          ++quiet;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      signal(caught, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
      raise(caught);
      _exit(128 + caught);
    }).detach();
  }
  // Held while drive C: is made and filled.
  static std::mutex& SetupLock() { return setup_; }
  // Once a signal came, main waits here for the end it brings, whatever
  // the machine made of its vanishing drive.
  ~StopSignals() {
    mainDone_ = true;
    while (stopping_) pause();
  }
  // Declared before the temporary folder, so it runs after the folder went.
  struct PipeEnd {
    ~PipeEnd() {
      sigset_t pending;
      if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE)) return;
      signal(SIGPIPE, SIG_DFL);
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
  };

 private:
  sigset_t signals_;
  static inline std::atomic<bool> stopping_ = false;
  static inline std::atomic<bool> mainDone_ = false;
  static inline std::mutex setup_;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace pc::console;
  // Past a file-size limit a write fails (EFBIG) and DOS answers as for a
  // full disk, instead of the process being killed with a half-written file.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = ParseOptions(args);
  if (!parsed.error.empty()) return Fail(parsed.error + " (see --help)");
  FrontEndOptions& options = parsed.options;
  if (options.help) {
    std::cout << UsageText() << "\n" << kTerminalKeysHelp;
    return 0;
  }
  if (options.version) {
    std::cout << VersionText() << "\n";
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ChooseStartTime(options, local);

  std::optional<pc::console::web::WebAddress> web;
  if (options.web) {
    web = pc::console::web::ParseWebAddress(*options.web);
    if (!web) {
      return Fail("--web wants [ADDR:]PORT (such as 8080), not '" + *options.web +
                  "' (see --help)");
    }
    if (options.scriptPath) {
      return Fail("--web and --script are two ways to run: choose one (see --help)");
    }
  }
  std::optional<std::string> script;
  if (options.scriptPath) {
    std::string reason;
    script = ReadScript(*options.scriptPath, reason);
    if (!script) return Fail("cannot read the script " + *options.scriptPath + reason);
  } else if (!web && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    return Fail("the terminal front end needs a terminal (or run headless with --script FILE)");
  }

  StopSignals::PipeEnd pipeEnd;
  // Outlives the machine: a headless run's drive C: goes when the run ends.
  std::optional<TemporaryFolder> scratchDriveC;
  std::optional<StopSignals> stopSignals;
  if (options.scriptPath) stopSignals.emplace();
  std::unique_lock settingUp(StopSignals::SetupLock());
  if (auto error =
          PrepareDriveC(options, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), scratchDriveC);
      !error.empty()) {
    return Fail(error);
  }
  if (stopSignals) {
    stopSignals->Watch(scratchDriveC ? std::optional(scratchDriveC->path()) : std::nullopt);
  }

  std::unique_ptr<std::FILE, FileCloser> log;
  if (!options.logPath.empty()) {
    log.reset(std::fopen(options.logPath.c_str(), "w"));
    if (!log) return Fail("cannot write the event log " + options.logPath + Reason(errno));
  }

  std::unique_ptr<pc::Machine> machine;
  try {
    machine = pc::console::BuildRingPickPc(options.config);
    FillDriveC(*machine);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  settingUp.unlock();
  if (log) machine->log().SetSink(log.get());
  // Nothing here reads the lines back; a long session would pile them up.
  machine->log().SetKeepLines(false);

  try {
    if (script) {
      const Pacing pacing = options.pace ? (*options.pace ? Pacing::WallClock : Pacing::Off)
                                         : DefaultPacing(options.config);
      return RunHeadless(*machine, *script, std::cout, pacing);
    }
    MachineHost host(*machine);
    auto linesNote = [&machine] { return HostLinesNote(*machine); };
    if (web) {
      return pc::console::web::RunWeb(*machine, host, PcKeyResolver{}, *web, linesNote, std::cout);
    }
    return RunInteractive(*machine, host, PcKeyResolver{}, linesNote,
                          options.sound ? Sound::On : Sound::Off);
  } catch (const std::exception& e) {
    std::cerr << "ringpick-pc: " << e.what() << "\n";
    return 1;
  }
}
