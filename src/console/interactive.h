// The simulated PC in the user's terminal: virtual time paced to the wall
// clock, the screen drawn about 30 times a second, host keys fed to the
// keyboard controller as they arrive. Ctrl+] q leaves.
#pragma once

#include <string>

#include "console/pacer.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "pc/board/machine.h"

namespace pc::console {

constexpr const char* kQuitHint = "Ctrl+] q: leave";

// Runs the machine until the user leaves or the machine stops; returns the
// exit code for the process (3 after a machine fault, with the message on
// standard error once the terminal is restored). `statusNote` goes in the
// status line (a pty line's path, which stderr behind the screen would hide).
// The speaker's beeps ring the terminal's bell, or nothing (--sound off).
enum class Sound { On, Off };
int RunInteractive(Machine& machine, PcHost& host, const KeyResolver& keys,
                   WallClockPacer::StatusSource statusNote = {}, Sound sound = Sound::On);

}  // namespace pc::console
