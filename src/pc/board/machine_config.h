// What the user chooses about the machine: options, not code changes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine/scheduler.h"

namespace pc {

struct DriveConfig {
  char letter = 'C';
  std::filesystem::path folder;
  bool writeProtected = false;
  std::optional<uint32_t> sizeKb;  // a size limit; none = the host's free space
};

enum class NetShell { None, LoggedIn, LoginLater };

struct MachineConfig {
  std::vector<DriveConfig> drives;
  // What COM1..COM4 are wired to: "modem", "modem,FILE", "none", "pty" or a
  // host serial device path.
  std::array<std::string, 4> com = {"modem", "none", "none", "none"};
  uint32_t emsKb = 1024;  // 0 = no expanded-memory driver
  uint32_t xmsKb = 4096;  // 0 = no extended-memory driver
  uint8_t dosMajor = 6;
  uint8_t dosMinor = 22;
  int rows = 25;  // 25, 43 or 50
  bool mono = false;
  // The clock at power-on. A fixed start keeps scripts repeatable; the
  // terminal front end starts at the host's local time instead.
  uint32_t clockStartSeconds = 9 * 3600;  // time of day
  uint16_t year = 1994;
  uint8_t month = 6;
  uint8_t day = 1;
  bool mouse = false;
  // The printer on LPT1: a host file its output is appended to; empty for
  // none attached, which the BIOS reports as a time-out.
  std::string printerFile;
  NetShell netShell = NetShell::None;
  Micros netLoginAfterUs = 0;  // for LoginLater
  // The program DOS starts at boot.
  std::string shell = "C:\\COMMAND.COM";
};

}  // namespace pc
