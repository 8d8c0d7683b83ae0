// What the display shows: the video adapter's picture with the mouse
// driver's cursor over it, for the page and for screenshots alike.
#pragma once

#include "pc/board/machine.h"
#include "pc/devices/video.h"

namespace pc::console {

ScreenSnapshot DisplayedScreen(Machine& machine);

}  // namespace pc::console
