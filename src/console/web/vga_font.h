// The PC's text-mode fonts in their real cell sizes, built from the system's
// console fonts when the program is built (see tools/vga_font_gen). One byte
// a glyph row, bit 7 the leftmost of 8 pixels.
#pragma once

#include <cstdint>
#include <span>

namespace pc::console::web {

extern const uint8_t kVgaFont16[256 * 16];
extern const uint8_t kVgaFont14[256 * 14];
extern const uint8_t kVgaFont8[256 * 8];

// The rows of `code` in the font of `height` (16, 14 or 8).
std::span<const uint8_t> GlyphRows(int height, uint8_t code);

}  // namespace pc::console::web
