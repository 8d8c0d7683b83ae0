#include "console/displayed_screen.h"

#include "pc/mouse/mouse_driver.h"

namespace pc::console {

ScreenSnapshot DisplayedScreen(Machine& machine) {
  ScreenSnapshot screen = machine.Get<Video>().Snapshot();
  if (const auto* mouse = machine.Find<MouseDriver>()) mouse->DrawCursor(screen);
  return screen;
}

}  // namespace pc::console
