#include "pc/mouse/mouse_driver.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

class MouseDriverTest : public ::testing::Test {
 protected:
  MouseDriverTest() : machine(MachineConfig{}), mouse(machine.Add<MouseDriver>(machine)) {
    machine.PowerOn();
    machine.cpu().r.ss = 0x0900;
    machine.cpu().r.sp = 0x1000;
  }
  void Call(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    Regs& r = machine.cpu().r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    machine.cpu().Int(0x33);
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
  for (const Case& c :
       {Case{8, 16, 1, 8, 16, 1}, Case{-5, 300, 2, 0, 199, 2}, Case{700, 0, 7, 639, 0, 3}}) {
    mouse.Move(c.x, c.y, c.buttons);
    Call(0x0003);
    EXPECT_EQ(machine.cpu().r.cx, c.cx) << c.x;
    EXPECT_EQ(machine.cpu().r.dx, c.dx) << c.y;
    EXPECT_EQ(machine.cpu().r.bx, c.bx) << c.buttons;
  }
}

}  // namespace
}  // namespace pc
