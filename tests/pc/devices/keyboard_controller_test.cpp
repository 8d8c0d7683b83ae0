#include "pc/devices/keyboard_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/devices/pit8254.h"
#include "pc/devices/port_b.h"

namespace pc {
namespace {

class KeyboardControllerTest : public ::testing::Test {
 protected:
  KeyboardControllerTest()
      : log(scheduler),
        pit(scheduler, log, [](bool) {}),
        keyboard(scheduler,
                 [this](bool level) {
                   if (level) irqTimes.push_back(scheduler.Now());
                 }),
        portB(scheduler, pit, keyboard) {}

  Scheduler scheduler;
  EventLog log;
  Pit8254 pit;
  std::vector<Micros> irqTimes;
  KeyboardController keyboard;
  PortB portB;
};

TEST_F(KeyboardControllerTest, OneByteAnIrqTheNextOnlyAfterTheLastWasRead) {
  const uint8_t codes[] = {0x1D, 0x20, 0xA0};
  keyboard.Feed(codes);
  scheduler.Advance(10 * kMicrosPerMs);
  ASSERT_EQ(irqTimes.size(), 1u) << "nobody read the first byte yet";
  EXPECT_EQ(keyboard.ReadPort(0x64) & KeyboardController::OutputFull, 1);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0x1D);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0x1D) << "a second handler in the chain reads it again";
  EXPECT_EQ(keyboard.ReadPort(0x64) & KeyboardController::OutputFull, 0);

  scheduler.Advance(KeyboardController::kByteGapUs);
  ASSERT_EQ(irqTimes.size(), 2u);
  EXPECT_EQ(irqTimes[1], 10 * kMicrosPerMs + KeyboardController::kByteGapUs);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0x20);
  EXPECT_FALSE(keyboard.Idle());

  scheduler.Advance(KeyboardController::kByteGapUs);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0xA0);
  EXPECT_TRUE(keyboard.Idle());
}

TEST_F(KeyboardControllerTest, BytesFedOneByOneKeepTheGapAfterTheLastWasRead) {
  // A host feeding each stroke as soon as the controller is idle: the next
  // byte must not replace the one a hook has read and a later handler in the
  // chain has yet to read.
  const uint8_t make[] = {0x14}, release[] = {0x94};
  keyboard.Feed(make);
  scheduler.Advance(2 * kMicrosPerMs);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0x14);
  ASSERT_TRUE(keyboard.Idle());
  keyboard.Feed(release);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0x14) << "the next handler reads the byte again";
  scheduler.Advance(KeyboardController::kByteGapUs);
  ASSERT_EQ(irqTimes.size(), 2u);
  EXPECT_EQ(irqTimes[1], 2 * kMicrosPerMs + KeyboardController::kByteGapUs);
  EXPECT_EQ(keyboard.ReadPort(0x60), 0x94);
}

TEST_F(KeyboardControllerTest, Port61Bit7AcknowledgesTheByte) {
  const uint8_t codes[] = {0x1E, 0x9E};
  keyboard.Feed(codes);
  scheduler.Advance(0);
  ASSERT_EQ(irqTimes.size(), 1u);
  uint8_t was = portB.ReadPort(0x61);
  portB.WritePort(0x61, static_cast<uint8_t>(was | 0x80));
  portB.WritePort(0x61, was);

  scheduler.Advance(KeyboardController::kByteGapUs);
  EXPECT_EQ(irqTimes.size(), 2u);
}

}  // namespace
}  // namespace pc
