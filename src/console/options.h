// The command line of ringpick-pc: options that choose the machine, and
// whether it runs in the terminal or headless from a script.
#pragma once

#include <ctime>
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
  std::optional<bool> pace;               // headless: unset is on with a host line
  bool clockGiven = false;                // --clock, else the start time is chosen
  bool dateGiven = false;                 // --date, else the start date is chosen
  std::optional<std::string> web;         // [ADDR:]PORT to serve the PC in a browser
  bool sound = true;                      // the terminal's bell for the speaker's beeps
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  FrontEndOptions options;
  std::string error;  // one line; empty when the command line was good
};

ParsedOptions ParseOptions(std::span<const std::string_view> args);

std::string_view UsageText();

// "ringpick-pc VERSION", the build's version.
std::string VersionText();

// The PC's clock at power-on where the command line left it open: the host's
// local date and time in the terminal; a headless run keeps the machine's
// fixed start (1994-06-01 09:00:00) so every run gives the same result.
void ChooseStartTime(FrontEndOptions& options, const std::tm& hostLocal);

}  // namespace pc::console
