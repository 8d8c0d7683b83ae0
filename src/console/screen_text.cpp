#include "console/screen_text.h"

#include <cstdio>

#include "console/cp437.h"

namespace pc::console {

uint16_t CellAt(const TextScreen& screen, int row, int column) {
  if (row < 1 || row > screen.rows || column < 1 || column > screen.columns) return 0x0720;
  const size_t at = static_cast<size_t>(row - 1) * screen.columns + (column - 1);
  return at < screen.cells.size() ? screen.cells[at] : 0x0720;
}

std::string RowBytes(const TextScreen& screen, int row) {
  std::string out;
  out.reserve(screen.columns);
  for (int c = 1; c <= screen.columns; ++c) {
    const auto ch = static_cast<char>(CellAt(screen, row, c) & 0xFF);
    out += ch == 0 ? ' ' : ch;
  }
  return out;
}

std::string RowUtf8(const TextScreen& screen, int row) {
  std::string bytes = RowBytes(screen, row);
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  return Cp437ToUtf8(bytes);
}

bool Shows(const TextScreen& screen, std::string_view cp437) {
  // In place, cell by cell: a check that runs often builds no strings.
  const auto width = static_cast<size_t>(screen.columns);
  if (cp437.empty()) return true;
  if (cp437.size() > width) return false;
  auto same = [&](size_t at, char wanted) {
    const auto ch = static_cast<char>(at < screen.cells.size() ? screen.cells[at] & 0xFF : ' ');
    return (ch == 0 ? ' ' : ch) == wanted;
  };
  for (size_t row = 0; row < static_cast<size_t>(screen.rows); ++row) {
    for (size_t column = 0; column + cp437.size() <= width; ++column) {
      const size_t at = row * width + column;
      size_t i = 0;
      while (i < cp437.size() && same(at + i, cp437[i])) ++i;
      if (i == cp437.size()) return true;
    }
  }
  return false;
}

std::string FormatScreen(const TextScreen& screen) {
  char head[96];
  std::snprintf(head, sizeof head, "screen %dx%d cursor %d,%d mode %02Xh\n", screen.columns,
                screen.rows, screen.cursorRow, screen.cursorColumn, screen.mode);
  std::string out = head;
  // A graphics screen has pixels, not rows of characters.
  const int rows = screen.textMode ? screen.rows : 0;
  for (int r = 1; r <= rows; ++r) {
    out += RowUtf8(screen, r);
    out += '\n';
  }
  out += "end\n";
  return out;
}

std::optional<std::string> FormatAttrs(const TextScreen& screen, int row, int column, int count) {
  if (row < 1 || row > screen.rows || column < 1 || column > screen.columns) return std::nullopt;
  const long first = static_cast<long>(row - 1) * screen.columns + (column - 1);
  if (first + count > static_cast<long>(screen.rows) * screen.columns) return std::nullopt;
  std::string out;
  for (int i = 0; i < count; ++i) {
    const long at = first + i;
    const uint16_t cell = CellAt(screen, static_cast<int>(at / screen.columns) + 1,
                                 static_cast<int>(at % screen.columns) + 1);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", cell >> 8);
    if (i) out += ' ';
    out += hex;
  }
  return out;
}

}  // namespace pc::console
