#include "pc/xms/xms_driver.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

class XmsDriverTest : public ::testing::Test {
 protected:
  XmsDriverTest() : machine(MachineConfig{}), xms(machine.Add<XmsDriver>(machine, 64)) {
    machine.PowerOn();
    cpu().r.ss = 0x0900;
    cpu().r.sp = 0x1000;
    cpu().r.ax = 0x4310;
    cpu().Int(0x2F);
    entry = FarPtr{cpu().r.bx, cpu().r.es};
  }
  Cpu& cpu() { return machine.cpu(); }
  Memory& memory() { return machine.memory(); }

  // One far call to the driver; returns AX (1 success, 0 failure, BL error).
  uint16_t Call(uint8_t function, uint16_t dx = 0) {
    cpu().r.ax = static_cast<uint16_t>(function << 8);
    cpu().r.dx = dx;
    cpu().r.bx = 0;
    cpu().CallFar(entry);
    return cpu().r.ax;
  }
  uint16_t Move(uint32_t length, uint16_t sh, uint32_t so, uint16_t dh, uint32_t dof) {
    auto& m = memory().Ref<XmsMoveRecord>(MakeFar(0x2000, 0));
    m.length = length;
    m.sourceHandle = sh;
    m.sourceOffset = so;
    m.destHandle = dh;
    m.destOffset = dof;
    cpu().r.ds = 0x2000;
    cpu().r.si = 0;
    return Call(0x0B);
  }

  Machine machine;
  XmsDriver& xms;
  FarPtr entry;
};

TEST_F(XmsDriverTest, DetectionAnswersThroughTheMultiplexInterrupt) {
  cpu().r.ax = 0x4300;
  cpu().Int(0x2F);
  EXPECT_EQ(cpu().r.AL(), 0x80);
  EXPECT_EQ(entry, XmsDriver::kEntry);
}

TEST_F(XmsDriverTest, MovesBetweenConventionalMemoryAndABlockBothWays) {
  ASSERT_EQ(Call(0x09, 4), 1);
  uint16_t h = cpu().r.dx;
  for (int i = 0; i < 100; ++i) memory().Write8(0x30000 + i, static_cast<uint8_t>(i + 1));
  ASSERT_EQ(Move(100, 0, 0x30000000, h, 2048), 1);
  EXPECT_EQ(xms.Block(h)->at(2048 + 99), 100);
  ASSERT_EQ(Move(100, h, 2048, 0, 0x40000010), 1);
  EXPECT_EQ(memory().Read8(0x40010), 1);
  EXPECT_EQ(memory().Read8(0x40010 + 99), 100);
  EXPECT_EQ(Call(0x08), 60);
  ASSERT_EQ(Call(0x0A, h), 1);
  EXPECT_EQ(Call(0x08), 64);
}

struct ErrorCase {
  const char* name;
  uint32_t length;
  uint16_t sourceHandle;  // 1: the allocated 1 KB block
  uint32_t sourceOffset;
  uint16_t destHandle;
  uint32_t destOffset;
  uint8_t error;
};

class XmsMoveErrorTest : public XmsDriverTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(XmsMoveErrorTest, FailsWithTheDocumentedCode) {
  ASSERT_EQ(Call(0x09, 1), 1);
  const ErrorCase& c = GetParam();
  EXPECT_EQ(Move(c.length, c.sourceHandle, c.sourceOffset, c.destHandle, c.destOffset), 0);
  EXPECT_EQ(cpu().r.BL(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, XmsMoveErrorTest,
    ::testing::Values(ErrorCase{"OddLength", 3, 0, 0x30000000, 1, 0, 0xA7},
                      ErrorCase{"BadSourceHandle", 2, 5, 0, 1, 0, 0xA3},
                      ErrorCase{"BadDestHandle", 2, 1, 0, 6, 0, 0xA5},
                      ErrorCase{"SourceOffsetPastBlock", 2, 1, 2000, 0, 0x30000000, 0xA4},
                      ErrorCase{"DestOffsetPastBlock", 2, 0, 0x30000000, 1, 4096, 0xA6},
                      ErrorCase{"LengthPastBlockEnd", 1024, 0, 0x30000000, 1, 2, 0xA7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmsDriverTest, TheA20LineFollowsGlobalAndCountedLocalRequests) {
  EXPECT_EQ(Call(0x07), 0) << "off at power-on";
  EXPECT_EQ(Call(0x05), 1);
  EXPECT_EQ(Call(0x05), 1);
  EXPECT_EQ(Call(0x06), 1);
  EXPECT_EQ(Call(0x07), 1) << "one local enable still holds it";
  EXPECT_EQ(Call(0x06), 1);
  EXPECT_EQ(Call(0x07), 0);
  EXPECT_EQ(Call(0x03), 1);
  EXPECT_TRUE(memory().A20());
  EXPECT_EQ(Call(0x04), 1);
  EXPECT_FALSE(memory().A20());
}

TEST_F(XmsDriverTest, AllocationBeyondFreeMemoryAndBadFreesFail) {
  EXPECT_EQ(Call(0x09, 65), 0);
  EXPECT_EQ(cpu().r.BL(), 0xA0);
  EXPECT_EQ(Call(0x0A, 3), 0);
  EXPECT_EQ(cpu().r.BL(), 0xA2);
  EXPECT_EQ(Call(0x0C), 0);  // locking a block: not implemented here
  EXPECT_EQ(cpu().r.BL(), 0x80);
  ASSERT_EQ(Call(0x09, 64), 1);
  EXPECT_EQ(Call(0x08), 0);  // nothing left: AX 0, BL A0h
  EXPECT_EQ(cpu().r.BL(), 0xA0);
}

}  // namespace
}  // namespace pc
