#include "console/terminal_view.h"

#include <algorithm>
#include <cstdio>

namespace pc::console {
namespace {

// The first of `shown` lines out of `total`, kept where it was unless the
// cursor left it.
int Follow(int previous, int shown, int total, int cursor, bool cursorVisible) {
  if (shown <= 0 || shown >= total) return 1;
  int first = std::clamp(previous, 1, total - shown + 1);
  if (cursorVisible && cursor >= 1 && cursor <= total) {
    if (cursor < first) {
      first = cursor;
    } else if (cursor >= first + shown) {
      first = cursor - shown + 1;
    }
  }
  return first;
}

std::string Range(const char* what, int first, int count) {
  if (count <= 0) return std::string("no ") + what;
  return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

}  // namespace

TerminalView ViewFor(int termColumns, int termLines, const TextScreen& screen,
                     const TerminalView& previous) {
  TerminalView view;
  if (termColumns <= 0 || termLines <= 0) return view;
  // The status line takes the line below the screen, or the terminal's last.
  const bool tooShort = termLines < screen.rows + 1;
  view.rows = tooShort ? termLines - 1 : screen.rows;
  view.columns = std::min(screen.columns, termColumns);
  view.statusLine = tooShort ? termLines - 1 : screen.rows;
  view.firstRow =
      Follow(previous.firstRow, view.rows, screen.rows, screen.cursorRow, screen.cursorVisible);
  view.firstColumn = Follow(previous.firstColumn, view.columns, screen.columns, screen.cursorColumn,
                            screen.cursorVisible);
  const bool rowsCut = view.rows < screen.rows;
  const bool columnsCut = view.columns < screen.columns;
  if (rowsCut || columnsCut) {
    if (rowsCut) view.shown += Range("rows", view.firstRow, view.rows);
    if (rowsCut && columnsCut) view.shown += ", ";
    if (columnsCut) view.shown += Range("cols", view.firstColumn, view.columns);
    view.note = " too small for " + std::to_string(screen.columns) + "x" +
                std::to_string(screen.rows + 1) + ": " + view.shown + " ";
  }
  return view;
}

std::string StatusText(const TerminalView& view, std::string_view status, int width,
                       std::string_view shortStatus) {
  if (view.note.empty()) return std::string(status);
  const auto fits = [width](const std::string& line) {
    return static_cast<int>(line.size()) <= width;
  };
  // One blank after the bar, whether or not the short status brings its own.
  const std::string afterBar = (shortStatus.starts_with(' ') ? "" : " ") + std::string(shortStatus);
  for (std::string line : {view.note + "|" + std::string(status), view.note + "|" + afterBar,
                           " " + view.shown + " |" + afterBar}) {
    if (fits(line)) return line;
  }
  return std::string(shortStatus);
}

std::vector<std::string> GraphicsNote(uint8_t mode) {
  char first[64];
  std::snprintf(first, sizeof first, "[graphics mode %02Xh: not shown in the terminal]", mode);
  return {first, "A program waiting for a key (GRAPH) goes back to text mode on any key;",
          "Ctrl+] q leaves ringpick-pc."};
}

}  // namespace pc::console
