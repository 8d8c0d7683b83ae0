#include "console/web/vga_font.h"

namespace pc::console::web {

std::span<const uint8_t> GlyphRows(int height, uint8_t code) {
  const uint8_t* font = height == 16 ? kVgaFont16 : height == 14 ? kVgaFont14 : kVgaFont8;
  const int rows = height == 16 || height == 14 ? height : 8;
  return {font + static_cast<size_t>(code) * rows, static_cast<size_t>(rows)};
}

}  // namespace pc::console::web
