// The mouse driver on interrupt 33h: functions 00h (reset, AX = FFFFh and
// two buttons), 01h (show cursor), 02h (hide cursor), 03h (position and
// buttons, from the host's pointer) and 14h (swap the user
// event handler: CX call mask and ES:DX address in, the previous ones out),
// as the public mouse driver interface describes them. The cursor is shown
// while the driver's show counter is 0, as real drivers count it.
#pragma once

#include <cstdint>

#include "pc/board/machine.h"

namespace pc {

class MouseDriver : public Component {
 public:
  static constexpr FarPtr kEntry = FarPtr{0x0200, 0xC800};

  explicit MouseDriver(Machine& machine) : machine_(machine) {}

  void PowerOn() override;

  bool CursorShown() const { return showCounter_ == 0; }
  int ShowCounter() const { return showCounter_; }
  uint16_t EventMask() const { return eventMask_; }
  FarPtr EventHandler() const { return eventHandler_; }

  // The host's pointer: a position on the driver's virtual screen (640x200
  // in text modes and mode 13h, x doubled there) and the buttons held (bit 0
  // left, bit 1 right). Clamped to the screen.
  void Move(int x, int y, int buttons);

 private:
  void Service(Cpu& cpu);

  Machine& machine_;
  int showCounter_ = -1;
  uint16_t eventMask_ = 0;
  FarPtr eventHandler_;
  uint16_t x_ = 320;
  uint16_t y_ = 100;
  uint16_t buttons_ = 0;
};

}  // namespace pc
