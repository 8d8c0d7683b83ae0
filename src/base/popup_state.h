// The pop-up's screen state, kept in the data segment between pop-ups: where
// the windows go, the width of the last help line, where the screen scan goes
// on, and the screen and cursor the pop-up cycle saved when the pop-up opened
// (every window is removed by putting these back whole).
#pragma once

#include <cstdint>

#include "base/scan_resume.h"
#include "base/screen_state.h"
#include "pc/machine/records.h"

namespace ringpick {

// The phone directory file while one save or search has it open: its DOS
// handle and a transfer buffer that DOS reads into and writes from.
struct DirectoryFile {
  static constexpr int kBufferBytes = 128;
  pc::Le16 handle;
  pc::Le16 count;     // bytes in the buffer
  pc::Le16 position;  // next byte to take
  uint8_t atEnd;      // boolean: nothing more comes from the file
  uint8_t buffer[kBufferBytes];
};

struct PopupState {
  ScanResume scanResume;
  uint8_t windowsLow;           // boolean: windows in the lower half of the screen
  uint8_t helpWidth;            // length of the text last shown by HelpLine
  uint8_t cursorRowAtPopup;     // hardware cursor row when the pop-up opened, from 1
  pc::FarPtrField savedScreen;  // the whole screen, 2 bytes a cell
  pc::Le16 savedScreenBytes;    // size of the buffer savedScreen points at
  SavedCursor savedCursor;
  DirectoryFile directory;
};

static_assert(pc::MemoryRecord<PopupState>);

}  // namespace ringpick
