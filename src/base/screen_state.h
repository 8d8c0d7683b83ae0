// The screen services' records in the data segment: what ScreenServices
// keeps between calls, and a saved cursor. Plain bytes, so a resident copy
// keeps its exit-key registrations across pop-ups.
#pragma once

#include <cstdint>

#include "pc/machine/records.h"

namespace ringpick {

// A saved cursor: the BIOS position word (row in the high byte, column in
// the low byte, both from 0) and shape word (start and end scan lines).
struct SavedCursor {
  pc::Le16 position;
  pc::Le16 shape;
};

struct ExitKeyEntry {
  pc::Le16 key;
  uint8_t command;
};

struct ScreenState {
  static constexpr int kMaxExitKeys = 16;
  uint8_t columns;
  uint8_t rows;
  uint8_t videoMode;
  uint8_t textMode;  // boolean
  uint8_t colour;    // boolean
  pc::Le16 videoSegment;
  uint8_t currentAttr;
  uint8_t pendingScan;  // NextKey: the scan code that follows a 0
  uint8_t exitKeyCount;
  ExitKeyEntry exitKeys[kMaxExitKeys];
};

}  // namespace ringpick
