#include "pc/mouse/mouse_driver.h"

namespace pc {

void MouseDriver::PowerOn() {
  showCounter_ = -1;
  eventMask_ = 0;
  eventHandler_ = FarPtr{};
  machine_.code().Register(kEntry, "mouse driver", [this](Cpu& cpu) { Service(cpu); });
  machine_.memory().SetVector(0x33, kEntry);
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
