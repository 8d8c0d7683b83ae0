// Placeholder until the windows module lands: the pop-up's screen state
// (windowsLow, helpWidth, ScanResume, cursorRowAtPopup, savedScreen,
// savedCursor).
#pragma once

#include <cstdint>

#include "popup/scan_resume.h"

namespace ringpick {

struct PopupState {
  ScanResume scanResume;
};

}  // namespace ringpick
