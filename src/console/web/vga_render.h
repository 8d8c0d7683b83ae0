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

// The display blinks from the frame count: the cursor every 8 frames,
// blinking text every 16, as the VGA does at 70 frames a second.
Frame Render(const ScreenSnapshot& screen, Micros now);

int CellHeight(const ScreenSnapshot& screen);

// The frame as a PNG file's bytes (8-bit RGB); empty when encoding failed.
std::vector<uint8_t> EncodePng(const Frame& frame);
// Writes the PNG; an error text, empty when it was written.
std::string WritePng(const Frame& frame, const std::string& path);

}  // namespace pc::console::web
