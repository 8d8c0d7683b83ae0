// Running the machine headless from a script.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "pc/board/machine.h"

namespace pc::console {

// Writes the program files and sample texts into drive C:'s folder where they
// are missing or older than this build; the user's own files stay.
void FillDriveC(Machine& machine);

// How a headless run keeps time: as fast as the host allows (the same result
// every run), or paced to the wall clock, for a host line's real peer.
enum class Pacing { Off, WallClock };

// Pacing by default: on whenever a COM port is wired to a pty or a device.
Pacing DefaultPacing(const MachineConfig& config);

// Boots the machine and runs `script` (see script.h) until it ends, quits or
// a check fails; screens, attr lines and failure reports go to `out`.
// Returns 0 when every check held, 1 when one failed, 2 for a bad script and
// 3 for a machine fault. The runner stays in the machine: one script a machine.
int RunHeadless(Machine& machine, std::string_view script, std::ostream& out,
                Pacing pacing = Pacing::Off);

}  // namespace pc::console
