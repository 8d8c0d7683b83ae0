// The PC in a browser: the machine paced to the wall clock as in the
// terminal, its screen, speaker and keyboard served to a page (web_server.h)
// until the user stops ringpick-pc (Ctrl+C or a signal).
#pragma once

#include <ostream>

#include "console/pacer.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "console/web/web_server.h"
#include "pc/board/machine.h"

namespace pc::console::web {

// Prints the address to open on `out`; returns the exit code for the process.
// `statusNote` goes on the page's status bar (the host lines' pty paths).
int RunWeb(Machine& machine, PcHost& host, const KeyResolver& keys, const WebAddress& address,
           WallClockPacer::StatusSource statusNote, std::ostream& out);

}  // namespace pc::console::web
