// Where the screen scan goes on: kept between calls of ScanRow and between
// pop-ups, shared by number recognition and the scan mode.
#pragma once

#include <cstdint>

namespace ringpick {

struct ScanResume {
  uint8_t inRow = 1;   // boolean: the next ScanRow goes on in the same row
  uint8_t column = 1;  // where it goes on, from 1
};

}  // namespace ringpick
