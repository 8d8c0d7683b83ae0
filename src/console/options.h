// The command line of ringpick-pc: options that choose the machine, and
// whether it runs in the terminal or headless from a script.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/board/machine_config.h"

namespace pc::console {

struct FrontEndOptions {
  MachineConfig config;
  bool driveCGiven = false;  // otherwise C: is the folder under the user's data directory
  std::string logPath;       // empty: no event log file
  std::optional<std::string> scriptPath;  // "-" is standard input
  std::optional<std::string> web;         // [ADDR:]PORT to serve the PC in a browser
  bool help = false;
};

struct ParsedOptions {
  FrontEndOptions options;
  std::string error;  // one line; empty when the command line was good
};

ParsedOptions ParseOptions(std::span<const std::string_view> args);

std::string_view UsageText();

}  // namespace pc::console
