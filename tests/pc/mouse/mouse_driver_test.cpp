#include "pc/mouse/mouse_driver.h"

#include <gtest/gtest.h>

#include "pc/board/wiring.h"
#include "pc/devices/pic8259.h"
#include "pc/devices/video.h"

namespace pc {
namespace {

// Interrupt 33h with AX, CX, DX and ES set.
void CallMouse(Machine& machine, uint16_t ax, uint16_t cx, uint16_t dx, uint16_t es) {
  Regs& r = machine.cpu().r;
  r.ax = ax;
  r.cx = cx;
  r.dx = dx;
  r.es = es;
  machine.cpu().Int(0x33);
}

class MouseDriverTest : public ::testing::Test {
 protected:
  MouseDriverTest() : machine(MachineConfig{}), mouse(machine.Add<MouseDriver>(machine)) {
    machine.PowerOn();
    machine.cpu().r.ss = 0x0900;
    machine.cpu().r.sp = 0x1000;
  }
  void Call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    CallMouse(machine, ax, cx, dx, es);
  }
  Machine machine;
  MouseDriver& mouse;
};

TEST_F(MouseDriverTest, ResetAnswersPresentAndHidesTheCursor) {
  Call(0x0001);
  ASSERT_TRUE(mouse.CursorShown());
  Call(0x0000);
  EXPECT_EQ(machine.cpu().r.ax, 0xFFFF);
  EXPECT_FALSE(mouse.CursorShown());
}

TEST_F(MouseDriverTest, HidesNestAndShowsUndoThemOneByOne) {
  Call(0x0001);
  Call(0x0002);
  Call(0x0002);
  Call(0x0001);
  EXPECT_FALSE(mouse.CursorShown());
  Call(0x0001);
  EXPECT_TRUE(mouse.CursorShown());
  Call(0x0001);  // never counts above shown
  Call(0x0002);
  EXPECT_FALSE(mouse.CursorShown());
}

TEST_F(MouseDriverTest, SwapOfTheEventHandlerReturnsThePreviousOne) {
  Call(0x0014, 0x001F, 0x1234, 0x5000);
  Call(0x0014, 0, 0, 0);
  EXPECT_EQ(machine.cpu().r.cx, 0x001F);
  EXPECT_EQ(machine.cpu().r.dx, 0x1234);
  EXPECT_EQ(machine.cpu().r.es, 0x5000);
  EXPECT_EQ(mouse.EventMask(), 0);
  EXPECT_TRUE(mouse.EventHandler().IsNull());
}

TEST_F(MouseDriverTest, PositionAndButtonsFollowTheHostPointerWithinTheScreen) {
  struct Case {
    int x, y, buttons;
    uint16_t cx, dx, bx;
  };
  for (const Case& c : {Case{8, 16, 1, 8, 16, 1}, Case{-5, 300, 2, 0, 199, 2},
                        Case{700, 0, 7, 639, 0, 7}, Case{9, 9, 4, 9, 9, 4}}) {
    mouse.Move(c.x, c.y, c.buttons);
    Call(0x0003);
    EXPECT_EQ(machine.cpu().r.cx, c.cx) << c.x;
    EXPECT_EQ(machine.cpu().r.dx, c.dx) << c.y;
    EXPECT_EQ(machine.cpu().r.bx, c.bx) << c.buttons;
  }
}

// Functions that keep a value and give it back, or reshape what 03h reports.
TEST_F(MouseDriverTest, PositionRangesAndCountsFollowTheFunctions) {
  Regs& r = machine.cpu().r;
  Call(0x0004, 100, 50);  // set position
  Call(0x0003);
  EXPECT_EQ(r.cx, 100);
  EXPECT_EQ(r.dx, 50);
  Call(0x0007, 200, 40);  // x range 40-200, given the wrong way round
  Call(0x0008, 10, 20);   // y range
  Call(0x0003);
  EXPECT_EQ(r.cx, 100);
  EXPECT_EQ(r.dx, 20) << "the position is kept inside the new range";
  mouse.Move(500, 0, 0);
  Call(0x0003);
  EXPECT_EQ(r.cx, 200);
  EXPECT_EQ(r.dx, 10);

  // Presses and releases of the middle button (02h), counted since the last call.
  mouse.Move(48, 12, 4);
  mouse.Move(48, 12, 0);
  mouse.Move(64, 16, 4);
  r.bx = 2;
  Call(0x0005);
  EXPECT_EQ(r.ax, 4) << "buttons held now";
  EXPECT_EQ(r.bx, 2);
  EXPECT_EQ(r.cx, 64);
  EXPECT_EQ(r.dx, 16);
  r.bx = 2;
  Call(0x0005);
  EXPECT_EQ(r.bx, 0) << "the count starts again";
  r.bx = 2;
  Call(0x0006);
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(r.cx, 48);

  // Motion counters in mickeys: 8 a 8 pixels across, 16 down by default.
  Call(0x000B);
  mouse.Move(80, 20, 0);
  Call(0x000B);
  EXPECT_EQ(static_cast<int16_t>(r.cx), 16);
  EXPECT_EQ(static_cast<int16_t>(r.dx), 8);
  Call(0x000B);
  EXPECT_EQ(r.cx, 0);

  r.bx = 30;
  Call(0x001A, 40, 60);
  Call(0x001B);
  EXPECT_EQ(r.bx, 30);
  EXPECT_EQ(r.cx, 40);
  EXPECT_EQ(r.dx, 60);
  r.bx = 1;
  Call(0x001D);
  Call(0x001E);
  EXPECT_EQ(r.bx, 1);
  Call(0x0024);
  EXPECT_EQ(r.bx, 0x0626);
  EXPECT_EQ(r.cx & 0xFF, MouseDriver::kIrq);
}

TEST_F(MouseDriverTest, SavedStateComesBackWhole) {
  Regs& r = machine.cpu().r;
  Call(0x0015);
  const uint16_t size = r.bx;
  ASSERT_GT(size, 0);
  Call(0x0004, 300, 120);
  Call(0x0016, 0, 0x0000, 0x3000);
  Call(0x0004, 10, 10);
  Call(0x0017, 0, 0x0000, 0x3000);
  Call(0x0003);
  EXPECT_EQ(r.cx, 300);
  EXPECT_EQ(r.dx, 120);
}

TEST_F(MouseDriverTest, DisablingHandsBackTheVectorItFoundAndHidesTheCursor) {
  Call(0x0001);
  Call(0x001F);
  EXPECT_EQ(machine.cpu().r.ax, 0x001F);
  EXPECT_TRUE((FarPtr{machine.cpu().r.bx, machine.cpu().r.es}).IsNull());
  EXPECT_FALSE(mouse.CursorShown());
  Call(0x0020);
  EXPECT_TRUE(mouse.CursorShown());
}

// The text cursor: the cell under it is (cell AND screen mask) XOR cursor mask.
TEST_F(MouseDriverTest, TextCursorMasksTheCellUnderIt) {
  ScreenSnapshot screen{};
  screen.columns = 80;
  screen.rows = 25;
  screen.textMode = true;
  screen.cells.assign(80 * 25, 0x0741);
  mouse.Move(16, 8, 0);  // row 2, column 3
  mouse.DrawCursor(screen);
  EXPECT_EQ(screen.cells[80 + 2], 0x0741) << "hidden until shown";
  Call(0x0001);
  mouse.DrawCursor(screen);
  EXPECT_EQ(screen.cells[80 + 2], 0x7041) << "the default masks invert the colours";
  machine.cpu().r.bx = 0;
  Call(0x000A, 0x0000, 0x1F18);
  mouse.DrawCursor(screen);
  EXPECT_EQ(screen.cells[80 + 2], 0x1F18) << "a program's own masks";
  EXPECT_EQ(screen.cells[80 + 3], 0x0741);
}

// The whole board: the driver's interrupt calls the user handler.
class MouseHandlerTest : public ::testing::Test {
 protected:
  static constexpr FarPtr kHandler{0x0100, 0x5000};

  MouseHandlerTest() {
    WireDevices(machine);
    WireBios(machine);
    machine.Add<MouseDriver>(machine);
    machine.PowerOn();
    machine.cpu().r.ss = 0x0900;
    machine.cpu().r.sp = 0xFFF0;
    machine.cpu().Sti();
    machine.code().Register(kHandler, "test handler", [this](Cpu& cpu) {
      calls.push_back({cpu.r.ax, cpu.r.bx, cpu.r.cx, cpu.r.dx});
      cpu.r.ax = cpu.r.bx = cpu.r.cx = cpu.r.dx = 0xDEAD;  // the driver restores them
    });
  }
  MouseDriver& mouse() { return machine.Get<MouseDriver>(); }
  void Call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    CallMouse(machine, ax, cx, dx, es);
  }
  // A platform call of the foreground program, where the interrupt comes in.
  void Poll() { machine.cpu().Sti(); }

  struct Call4 {
    uint16_t ax, bx, cx, dx;
    friend bool operator==(const Call4&, const Call4&) = default;
  };
  Machine machine;
  std::vector<Call4> calls;
};

TEST_F(MouseHandlerTest, HandlerGetsTheEventsItAskedForWithButtonsAndPosition) {
  Call(0x0000);
  Call(0x000C, MouseDriver::kLeftDown | MouseDriver::kMiddleUp, kHandler.offset, kHandler.segment);
  mouse().Move(80, 40, 0);  // motion only: not asked for
  Poll();
  EXPECT_TRUE(calls.empty());
  mouse().Move(80, 40, 1);
  machine.cpu().r.bx = 0x1234;
  Poll();
  EXPECT_EQ(machine.cpu().r.bx, 0x1234) << "the interrupted program's registers are kept";
  mouse().Move(88, 48, 5);
  mouse().Move(88, 48, 1);
  Poll();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call4{MouseDriver::kLeftDown, 1, 80, 40}));
  EXPECT_EQ(calls[1], (Call4{MouseDriver::kMiddleUp, 1, 88, 48}));
  // A press and its release before the interrupt comes: two calls, each
  // with the buttons of its own moment.
  Call(0x000C, MouseDriver::kLeftDown | MouseDriver::kLeftUp, kHandler.offset, kHandler.segment);
  calls.clear();
  mouse().Move(96, 56, 0);
  mouse().Move(96, 56, 1);
  Poll();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Call4{MouseDriver::kLeftUp, 0, 96, 56}));
  EXPECT_EQ(calls[1], (Call4{MouseDriver::kLeftDown, 1, 96, 56}));
  calls.clear();
  // Swapped out (as a pop-up does), it is not called; swapped back, it is.
  Call(0x0014, 0, 0, 0);
  mouse().Move(88, 48, 0);
  mouse().Move(88, 48, 1);
  Poll();
  EXPECT_TRUE(calls.empty());
  Call(0x0014, MouseDriver::kLeftDown, kHandler.offset, kHandler.segment);
  mouse().Move(88, 48, 0);
  mouse().Move(88, 48, 1);
  Poll();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(MouseHandlerTest, RangeReachesTheLastRowOfFiftyRows) {
  Video::Mode fifty;
  fifty.rows = 50;
  machine.Get<Video>().SetMode(fifty);
  Call(0x0000);
  mouse().Move(0, 10000, 0);
  Call(0x0003);
  EXPECT_EQ(machine.cpu().r.dx, 50 * 8 - 1);
}

}  // namespace
}  // namespace pc
