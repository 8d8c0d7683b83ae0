// Which part of the PC's screen a terminal of a given size shows, apart from
// curses so that it can be tested. A terminal smaller than the screen says so
// on its status line, and the part shown follows the cursor: a prompt at the
// bottom of the screen stays in view in a short terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_text.h"

namespace pc::console {

struct TerminalView {
  int firstRow = 1;  // the PC's row on the terminal's top line (from 1)
  int firstColumn = 1;
  int rows = 0;  // PC rows and columns shown
  int columns = 0;
  int statusLine = -1;  // terminal line (from 0) of the status line, -1 for none
  std::string note;     // what is cut, for the status line; empty when all shows
  std::string shown;    // the same in short: the rows and columns shown
  friend bool operator==(const TerminalView&, const TerminalView&) = default;
};

// The view for a terminal of `termColumns` x `termLines`. It moves only as
// far as the cursor needs, from `previous` (the last frame's view).
TerminalView ViewFor(int termColumns, int termLines, const TextScreen& screen,
                     const TerminalView& previous);

// The status line for a terminal `width` wide: the note first, then
// `status`, or `shortStatus` (how to leave) when the whole would be cut; a
// narrower line shortens the note and then leaves it out, so `shortStatus`
// always stays whole.
std::string StatusText(const TerminalView& view, std::string_view status, int width,
                       std::string_view shortStatus);

// What the terminal shows instead of a graphics mode, one text a line.
std::vector<std::string> GraphicsNote(uint8_t mode);

}  // namespace pc::console
