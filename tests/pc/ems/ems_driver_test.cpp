#include "pc/ems/ems_driver.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

class EmsDriverTest : public ::testing::Test {
 protected:
  EmsDriverTest() : machine(MachineConfig{}), ems(machine.Add<EmsDriver>(machine, 256)) {
    machine.PowerOn();
    cpu().r.ss = 0x0900;
    cpu().r.sp = 0x1000;
  }
  Cpu& cpu() { return machine.cpu(); }
  Memory& memory() { return machine.memory(); }

  // One interrupt 67h call; returns the status in AH.
  uint8_t Call(uint8_t function, uint16_t bx = 0, uint16_t dx = 0, uint8_t al = 0) {
    cpu().r.ax = static_cast<uint16_t>(function << 8 | al);
    cpu().r.bx = bx;
    cpu().r.dx = dx;
    cpu().Int(0x67);
    return cpu().r.AH();
  }
  uint16_t Allocate(uint16_t pages) {
    EXPECT_EQ(Call(0x43, pages), 0);
    return cpu().r.dx;
  }
  Linear Frame(int physical) { return 0xE0000 + static_cast<Linear>(physical) * 16384; }

  Machine machine;
  EmsDriver& ems;
};

TEST_F(EmsDriverTest, ReportsFramePageCountsAndVersion) {
  EXPECT_EQ(Call(0x40), 0);
  EXPECT_EQ(Call(0x41), 0);
  EXPECT_EQ(cpu().r.bx, 0xE000);
  Allocate(3);
  EXPECT_EQ(Call(0x42), 0);
  EXPECT_EQ(cpu().r.bx, 13);
  EXPECT_EQ(cpu().r.dx, 16);
  EXPECT_EQ(Call(0x46), 0);
  EXPECT_EQ(cpu().r.AL(), 0x32);
}

// The published way to find the driver without opening its device: the
// name at offset 0Ah of interrupt 67h's segment.
TEST_F(EmsDriverTest, TheVectorsSegmentCarriesTheDeviceName) {
  FarPtr vector = memory().Vector(0x67);
  auto name = memory().Span(MakeFar(vector.segment, 0x000A).ToLinear(), 8);
  EXPECT_EQ(std::string(name.begin(), name.end()), "EMMXXXX0");
  EXPECT_EQ(Call(0x40), 0) << "the driver still answers at its vector";
}

TEST_F(EmsDriverTest, PagesKeepTheirBytesWhenAnotherPageTakesTheFrame) {
  uint16_t h = Allocate(2);
  ASSERT_EQ(Call(0x44, 0, h, 0), 0);
  memory().Fill(Frame(0), 16384, 0xAA);
  ASSERT_EQ(Call(0x44, 1, h, 0), 0);
  memory().Fill(Frame(0), 16384, 0x55);
  ASSERT_EQ(Call(0x44, 0, h, 0), 0);
  EXPECT_EQ(memory().Read8(Frame(0)), 0xAA);
  EXPECT_EQ(memory().Read8(Frame(0) + 16383), 0xAA);
  EXPECT_EQ(ems.PageBytes(h, 1).at(100), 0x55);
}

TEST_F(EmsDriverTest, SaveAndRestoreBringBackTheWholeMapping) {
  uint16_t mine = Allocate(4);
  for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(Call(0x44, p, mine, p), 0);
  memory().Write8(Frame(0), 0x11);
  uint16_t other = Allocate(1);
  ASSERT_EQ(Call(0x47, 0, other), 0);
  EXPECT_EQ(Call(0x47, 0, other), 0x8D);  // a second save for the same handle
  ASSERT_EQ(Call(0x44, 0, other, 0), 0);
  memory().Write8(Frame(0), 0x22);
  ASSERT_EQ(Call(0x48, 0, other), 0);
  EXPECT_EQ(Call(0x48, 0, other), 0x8E);  // nothing saved any more
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(ems.IsMapped(p, mine, static_cast<uint16_t>(p)));
  EXPECT_EQ(memory().Read8(Frame(0)), 0x11);
  EXPECT_EQ(ems.PageBytes(other, 0).at(0), 0x22);
}

struct StatusCase {
  const char* name;
  uint8_t function;
  uint16_t bx;
  uint16_t dx;  // FFFEh: the handle allocated by the fixture
  uint8_t al;
  uint8_t status;
};

class EmsStatusTest : public EmsDriverTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(EmsStatusTest, AnswersWithTheDocumentedStatus) {
  uint16_t h = Allocate(2);
  const StatusCase& c = GetParam();
  uint16_t dx = c.dx == 0xFFFE ? h : c.dx;
  EXPECT_EQ(Call(c.function, c.bx, dx, c.al), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, EmsStatusTest,
    ::testing::Values(StatusCase{"ZeroPages", 0x43, 0, 0, 0, 0x89},
                      StatusCase{"MoreThanTotal", 0x43, 17, 0, 0, 0x87},
                      StatusCase{"MoreThanFree", 0x43, 15, 0, 0, 0x88},
                      StatusCase{"MapBadHandle", 0x44, 0, 9, 0, 0x83},
                      StatusCase{"MapLogicalOutOfRange", 0x44, 2, 0xFFFE, 0, 0x8A},
                      StatusCase{"MapPhysicalOutOfRange", 0x44, 0, 0xFFFE, 4, 0x8B},
                      StatusCase{"FreeBadHandle", 0x45, 0, 7, 0, 0x83},
                      StatusCase{"RestoreWithoutSave", 0x48, 0, 0xFFFE, 0, 0x8E},
                      StatusCase{"UnknownFunction", 0x5A, 0, 0, 0, 0x84}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmsDriverTest, FreeingAHandleWithASavedMapIsRefused) {
  uint16_t h = Allocate(1);
  ASSERT_EQ(Call(0x47, 0, h), 0);
  EXPECT_EQ(Call(0x45, 0, h), 0x86);
  ASSERT_EQ(Call(0x48, 0, h), 0);
  EXPECT_EQ(Call(0x45, 0, h), 0);
  EXPECT_EQ(ems.FreePages(), 16);
}

}  // namespace
}  // namespace pc
