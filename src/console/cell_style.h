// How a text attribute byte looks in a host terminal.
//
// Colour adapters: bits 0-3 the foreground of the 16 CGA colours, bits 4-6
// the background, bit 7 blink (the BIOS default). Monochrome adapters read the
// same byte as normal, intense, underlined (foreground 1 on black), reverse
// (black on 7) or invisible (black on black).
#pragma once

#include <cstdint>

namespace pc::console {

struct CellStyle {
  int foreground = 7;  // a CGA colour 0-15, or -1 for the terminal's default
  int background = 0;  // 0-7, or -1
  bool bold = false;   // the intensity bit, where the terminal lacks 16 colours
  bool blink = false;
  bool underline = false;
  bool reverse = false;
  bool invisible = false;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

enum class Adapter { Colour, Mono };

// `colours` is what the terminal has: 16 or more shows bright colours as
// colours, fewer shows them as bold.
CellStyle StyleFor(uint8_t attribute, Adapter adapter, int colours);

// The curses colour number for a CGA colour 0-7 (curses orders red before blue).
int CursesColour(int cga);

}  // namespace pc::console
