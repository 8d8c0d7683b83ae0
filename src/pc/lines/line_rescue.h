// What a dying process still owes the modems of its host lines. A fatal
// signal cannot run the lines' own code (it may have stopped inside it), so
// each open line keeps a plain record here, and HangUpLinesNow does the rest
// with async-signal-safe calls only: the escape and ATH (or a DTR drop) for a
// modem that may be off-hook, the port's own settings back, the lock file
// removed.
#pragma once

#include <termios.h>

#include <string>

namespace pc {

enum class RescueHangUp { Dtr, Escape, None };

class LineRescue {
 public:
  // A slot for an open line; -1 when every slot is taken (the line then
  // relies on its own Finish alone).
  static int Register(int fd, RescueHangUp method, bool modemLines, const std::string& lockFile,
                      const termios* saved);
  static void SetSpokenTo(int slot, bool spokenTo);
  static void Unregister(int slot);

  // From a signal handler: every registered line, one after the other, in
  // a few seconds at most each.
  static void HangUpLinesNow();
};

}  // namespace pc
