#include "console/cell_style.h"

namespace pc::console {

int CursesColour(int cga) {
  // CGA: black blue green cyan red magenta brown grey;
  // curses: black red green yellow blue magenta cyan white.
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[cga & 7];
}

CellStyle StyleFor(uint8_t attribute, Adapter adapter, int colours) {
  CellStyle style;
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  style.blink = (attribute & 0x80) != 0;
  if (adapter == Adapter::Mono) {
    style.foreground = -1;
    style.background = -1;
    style.bold = (fg & 0x08) != 0;
    if ((fg & 7) == 0 && bg == 0) {
      style.invisible = true;
    } else if ((fg & 7) == 0 && bg == 7) {
      style.reverse = true;
    } else if ((fg & 7) == 1 && bg == 0) {
      style.underline = true;
    }
    return style;
  }
  style.background = bg;
  if (colours >= 16) {
    style.foreground = fg;
  } else {
    style.foreground = fg & 7;
    style.bold = (fg & 8) != 0;
  }
  return style;
}

}  // namespace pc::console
