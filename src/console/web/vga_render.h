// Draws the simulated screen as the PC's display shows it: text modes cell by
// cell with the PC font (8x16 for 25 colour rows, 8x14 for 25 mono rows as
// the monochrome adapter had them, 8x8 for 43 and 50 rows), attributes,
// blinking and the hardware cursor with its shape; mode 13h as its 320x200
// pixels, all through the DAC's palette. The page and screenshots both show
// this one picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pc/devices/video.h"
#include "pc/machine/scheduler.h"

namespace pc::console::web {

using Palette = std::array<uint32_t, 256>;  // 0xRRGGBB

// Video::DefaultDac in 8-bit colours.
const Palette& DefaultPalette();

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;         // palette indices, row-major
  Palette palette = DefaultPalette();  // the DAC's colours; text modes use the first 16
  friend bool operator==(const Frame&, const Frame&) = default;
};

// A text screen as the display draws it, before blinking: the cells, the
// font's cell height and the cursor's lines in the cell.
struct CellScreen {
  int columns = 0;
  int rows = 0;
  int cellHeight = 16;
  bool colour = true;
  std::vector<uint16_t> cells;  // character | attribute << 8, row-major
  bool cursorShown = false;     // visible, and at least one of its lines in the cell
  int cursorRow = 0;            // from 0
  int cursorColumn = 0;
  int cursorTop = 0;  // the cursor's first and last line, scaled to the cell height
  int cursorBottom = 0;
  Palette palette = DefaultPalette();
  friend bool operator==(const CellScreen&, const CellScreen&) = default;
};

// What the display shows, blinking aside: a text mode's cells or a graphics
// mode's pixels. The page draws either one as Render does.
using Picture = std::variant<CellScreen, Frame>;
Picture PictureOf(const ScreenSnapshot& screen);
const Palette& PaletteOf(const Picture& picture);

// How a cell's attribute byte is drawn: palette indices of its glyph and
// its ground.
struct CellLook {
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool underline = false;  // the cell's last line lit
  bool blink = false;      // the glyph in the background colour every other phase
};
CellLook LookOf(uint8_t attribute, bool colour);

// The display blinks from the frame count: the cursor every 8 frames,
// blinking text every 16, as the VGA does at 70 frames a second.
int64_t FrameAt(Micros now);
Frame Render(const Picture& picture, int64_t frame);
Frame Render(const ScreenSnapshot& screen, Micros now);

int CellHeight(const ScreenSnapshot& screen);

// The frame as a PNG file's bytes (8-bit RGB); empty when encoding failed.
std::vector<uint8_t> EncodePng(const Frame& frame);
// Writes the PNG; an error text, empty when it was written.
std::string WritePng(const Frame& frame, const std::string& path);

}  // namespace pc::console::web
