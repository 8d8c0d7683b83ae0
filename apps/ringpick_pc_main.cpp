// ringpick-pc: the simulated PC in this terminal, or headless from a script.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/drive_c.h"
#include "console/headless.h"
#include "console/interactive.h"
#include "console/options.h"
#include "console/pc_host.h"
#include "console/web/web_face.h"
#include "pc/board/wiring.h"

namespace {

constexpr int kUsageError = 2;

int Fail(const std::string& message) {
  std::cerr << "ringpick-pc: " << message << "\n";
  return kUsageError;
}

std::optional<std::string> ReadScript(const std::string& path) {
  std::ostringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  text << in.rdbuf();
  return text.str();
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace pc::console;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = ParseOptions(args);
  if (!parsed.error.empty()) return Fail(parsed.error + " (see --help)");
  FrontEndOptions& options = parsed.options;
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (auto error = PrepareDriveC(options, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
      !error.empty()) {
    return Fail(error);
  }

  std::optional<pc::console::web::WebAddress> web;
  if (options.web) {
    web = pc::console::web::ParseWebAddress(*options.web);
    if (!web) return Fail("--web wants [ADDR:]PORT (such as 8080), not '" + *options.web + "'");
  }
  std::optional<std::string> script;
  if (options.scriptPath) {
    script = ReadScript(*options.scriptPath);
    if (!script) return Fail("cannot read the script " + *options.scriptPath);
  } else if (!web && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    return Fail("the terminal front end needs a terminal (or run headless with --script FILE)");
  }

  std::unique_ptr<std::FILE, FileCloser> log;
  if (!options.logPath.empty()) {
    log.reset(std::fopen(options.logPath.c_str(), "w"));
    if (!log) return Fail("cannot write the event log " + options.logPath);
  }

  std::unique_ptr<pc::Machine> machine;
  try {
    machine = pc::BuildStandardMachine(options.config);
    FillDriveC(*machine);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // Nothing here reads the lines back; a long session would pile them up.
  machine->log().SetKeepLines(false);
  if (log) machine->log().SetSink(log.get());

  try {
    if (script) return RunHeadless(*machine, *script, std::cout);
    MachineHost host(*machine);
    if (web) return pc::console::web::RunWeb(*machine, host, PcKeyResolver{}, *web, std::cout);
    return RunInteractive(*machine, host, PcKeyResolver{});
  } catch (const std::exception& e) {
    std::cerr << "ringpick-pc: " << e.what() << "\n";
    return 1;
  }
}
