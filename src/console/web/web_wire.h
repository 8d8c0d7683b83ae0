// The binary messages the server sends the page. Numbers are little endian.
//
//   [1] W H X Y w h pixels   u16 each, then palette indices of a rectangle of
//                            the W x H graphics screen
//   [2] palette              256 RGB entries
//   [3] frame png            u32 the display's frame count the screenshot was
//                            drawn at (its blink phase), then PNG bytes
//   [4] text screen          u16 columns, u16 rows, u8 cell height, u8 flags
//                            (1 colour, 2 cursor shown), u16 cursor row, u16
//                            cursor column (from 0), u8 cursor's first and u8
//                            last line, u16 first row, u16 row count, then
//                            those rows' cells (u16 character | attribute << 8)
//   [5] tables               u32 the display's frame count now, the fonts of
//                            16, 14 and 8 lines (256 glyphs each, a byte a
//                            line), then for the colour and the mono adapter
//                            256 attribute looks of 2 bytes: foreground |
//                            background << 4, flags (1 underline, 2 blink),
//                            then each character's Unicode code point (u16),
//                            a blank for 00h, as the screen's text gives it
//
// A text screen goes as its cells and the page draws them with the tables,
// blinking by its own clock, and reads its text from them (the screen's
// text goes as JSON only in graphics modes); only graphics modes go as
// pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/web/vga_render.h"

namespace pc::console::web {

enum class WireKind : uint8_t { Pixels = 1, Palette = 2, Screenshot = 3, Cells = 4, Tables = 5 };

std::vector<uint8_t> PaletteMessage(const Palette& palette);

// What changed from `sent` to `now`, or nothing: the rows that differ (all of
// them when the picture's kind or size changed). The palette goes apart.
std::optional<std::vector<uint8_t>> PictureMessage(const Picture& sent, const Picture& now);

std::vector<uint8_t> TablesMessage(int64_t frame);
std::vector<uint8_t> ScreenshotMessage(int64_t frame, const std::vector<uint8_t>& png);

}  // namespace pc::console::web
