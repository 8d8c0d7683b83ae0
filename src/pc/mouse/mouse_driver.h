// The mouse driver on interrupt 33h, for a three-button bus mouse on IRQ 5,
// as the public mouse driver interface describes it: functions 00h-10h
// (reset, show and hide, position and buttons, press and release counts,
// ranges, graphics and text cursor, motion counters, the user event handler,
// light pen, mickey ratio, conditional hide), 13h, 14h (swap the handler),
// 15h-17h (driver state), 1Ah-1Fh (sensitivity, interrupt rate, display
// page, disable), 20h, 21h (software reset) and 24h (version).
//
// The host's pointer (`Move`) is the mouse: each change that the user
// handler's call mask asks for raises IRQ 5, and the driver's interrupt
// handler calls the handler for each report in turn with a far call (AX the events, BX the buttons,
// CX and DX the position, SI and DI the motion in mickeys), so it runs at
// a platform call with interrupts enabled, as the hardware's interrupt would
// have it. The cursor is shown while the show counter is 0, as real drivers
// count it; it is drawn over the picture (`DrawCursor`), not into video
// memory, so that a program reading the screen never finds it there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/board/machine.h"
#include "pc/devices/video.h"

namespace pc {

class MouseDriver : public Component {
 public:
  static constexpr FarPtr kEntry = FarPtr{0x0200, 0xC800};
  static constexpr FarPtr kIrqEntry = FarPtr{0x0210, 0xC800};
  static constexpr int kIrq = 5;
  // Event mask bits (function 0Ch): motion, then press and release of the
  // left, right and middle buttons.
  enum Event : uint16_t {
    kMoved = 0x01,
    kLeftDown = 0x02,
    kLeftUp = 0x04,
    kRightDown = 0x08,
    kRightUp = 0x10,
    kMiddleDown = 0x20,
    kMiddleUp = 0x40,
  };

  explicit MouseDriver(Machine& machine) : machine_(machine) {}

  void PowerOn() override;

  bool CursorShown() const { return s_.showCounter == 0 && !s_.disabled; }
  int ShowCounter() const { return s_.showCounter; }
  uint16_t EventMask() const { return s_.eventMask; }
  FarPtr EventHandler() const { return FarPtr{s_.handlerOffset, s_.handlerSegment}; }

  // The host's pointer: a position on the driver's virtual screen (640
  // wide; 8 a text row, 200 in mode 13h with x doubled) and the buttons held
  // (bit 0 left, bit 1 right, bit 2 middle). Clamped to the range.
  void Move(int x, int y, int buttons);

  // The virtual screen of the mode shown: columns x rows of 8x8 cells in
  // text modes, 640x200 in graphics.
  static std::pair<int, int> VirtualScreen(const ScreenSnapshot& screen);

  // The cursor over the picture while it is shown: in text modes the cell
  // under it becomes (cell AND screen mask) XOR cursor mask; in mode 13h the
  // 16x16 masks meet the pixels at the hot spot.
  void DrawCursor(ScreenSnapshot& screen) const;

 private:
  // All the driver's state; functions 15h-17h save and restore it whole.
  struct State {
    int16_t x, y;
    uint16_t buttons;
    int16_t minX, maxX, minY, maxY;
    bool ownRange;  // set by functions 07h/08h; otherwise the range follows the mode
    int showCounter;
    uint16_t pressCount[3], releaseCount[3];
    int16_t pressX[3], pressY[3], releaseX[3], releaseY[3];
    int32_t mickeyX, mickeyY;     // since function 0Bh last read them
    int32_t motionX, motionY;     // the running count handed to the handler
    uint16_t mickeysX, mickeysY;  // per 8 pixels (function 0Fh)
    std::array<uint16_t, 3> sensitivity;
    uint16_t doubleSpeed;
    uint16_t rate;
    uint16_t page;
    bool lightPen;
    bool disabled;
    bool hardwareCursor;
    uint16_t screenMask, cursorMask;  // text cursor, or its scan lines
    int16_t hotX, hotY;
    std::array<uint16_t, 32> shape;  // graphics cursor: 16 screen mask rows, then 16 cursor rows
    bool hideRegionSet;
    int16_t hideLeft, hideTop, hideRight, hideBottom;
    uint16_t eventMask;
    uint16_t handlerOffset, handlerSegment;
  };

  void Service(Cpu& cpu);
  void Irq(Cpu& cpu);
  void Reset(bool hardware);
  void DefaultRange();
  void ClampPosition();
  void HideIfInRegion();
  std::pair<int, int> Screen() const;

  // What one report of the mouse said, for the handler to hear in order.
  struct Report {
    uint16_t events, buttons;
    int16_t x, y;
    int32_t motionX, motionY;
  };
  static constexpr size_t kMaxReports = 32;

  Machine& machine_;
  State s_{};
  std::vector<Report> pending_;  // waiting for the interrupt handler
  bool inHandler_ = false;
  FarPtr previous33_;
};

}  // namespace pc
