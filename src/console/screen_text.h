// Reading the simulated screen as text: what a script checks and prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::console {

// What the video adapter shows, as the front end reads it.
struct TextScreen {
  int columns = 80;
  int rows = 25;
  uint8_t mode = 0x03;
  bool textMode = true;
  bool colour = true;
  int cursorRow = 1;  // from 1
  int cursorColumn = 1;
  bool cursorVisible = true;
  std::vector<uint16_t> cells;  // row-major: character | attribute << 8
  friend bool operator==(const TextScreen&, const TextScreen&) = default;
};

uint16_t CellAt(const TextScreen& screen, int row, int column);  // from 1; blank outside

// A row's characters in code page 437 (00h read as a blank).
std::string RowBytes(const TextScreen& screen, int row);
// The row in UTF-8 with trailing blanks cut.
std::string RowUtf8(const TextScreen& screen, int row);

// A screen "shows" a text when one row contains it.
bool Shows(const TextScreen& screen, std::string_view cp437);

// "screen WxH cursor ROW,COL mode M", every row (none in a graphics mode),
// "end"; each line ends in \n.
std::string FormatScreen(const TextScreen& screen);

// N attribute bytes from ROW, COL on (running on into the next rows), as
// two-digit hex separated by blanks; nothing when they run past the screen.
std::optional<std::string> FormatAttrs(const TextScreen& screen, int row, int column, int count);

}  // namespace pc::console
