#include "pc/mouse/mouse_driver.h"

#include <algorithm>

namespace pc {

void MouseDriver::PowerOn() {
  showCounter_ = -1;
  eventMask_ = 0;
  eventHandler_ = FarPtr{};
  machine_.code().Register(kEntry, "mouse driver", [this](Cpu& cpu) { Service(cpu); });
  machine_.memory().SetVector(0x33, kEntry);
}

void MouseDriver::Move(int x, int y, int buttons) {
  x_ = static_cast<uint16_t>(std::clamp(x, 0, 639));
  y_ = static_cast<uint16_t>(std::clamp(y, 0, 199));
  buttons_ = static_cast<uint16_t>(buttons & 0x03);
}

void MouseDriver::Service(Cpu& cpu) {
  Regs& r = cpu.r;
  switch (r.ax) {
    case 0x0000:
      showCounter_ = -1;
      eventMask_ = 0;
      eventHandler_ = FarPtr{};
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    case 0x0001:
      // Real drivers never count above 0: one show undoes any number of
      // shows, not hides.
      if (showCounter_ < 0) ++showCounter_;
      break;
    case 0x0002:
      --showCounter_;
      break;
    case 0x0003:
      r.bx = buttons_;
      r.cx = x_;
      r.dx = y_;
      break;
    case 0x0014: {
      uint16_t oldMask = eventMask_;
      FarPtr oldHandler = eventHandler_;
      eventMask_ = r.cx;
      eventHandler_ = FarPtr{r.dx, r.es};
      r.cx = oldMask;
      r.dx = oldHandler.offset;
      r.es = oldHandler.segment;
      break;
    }
    default:
      break;
  }
}

}  // namespace pc
