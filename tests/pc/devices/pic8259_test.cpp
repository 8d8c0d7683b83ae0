#include "pc/devices/pic8259.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

class PicTest : public ::testing::Test {
 protected:
  PicTest() {
    // The BIOS's initialisation: edge, single, ICW4; vectors from 08h.
    pic.WritePort(0x20, 0x13);
    pic.WritePort(0x21, 0x08);
    pic.WritePort(0x21, 0x01);
    pic.WritePort(0x21, 0x00);
  }
  void Raise(int irq) {
    pic.SetLine(irq, true);
    pic.SetLine(irq, false);
  }
  uint8_t ReadIsr() {
    pic.WritePort(0x20, 0x0B);
    return pic.ReadPort(0x20);
  }
  Pic8259 pic;
};

struct PriorityCase {
  const char* name;
  std::vector<int> raised;
  uint8_t mask;
  int inService;    // -1: nothing in service
  int expectedIrq;  // -1: no request reaches the CPU
  friend void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }
};

class PicPriorityTest : public PicTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PicPriorityTest, DeliversTheHighestUnmaskedRequestAboveWhatIsInService) {
  const PriorityCase& c = GetParam();
  if (c.inService >= 0) {
    Raise(c.inService);
    ASSERT_EQ(pic.Acknowledge(), 0x08 + c.inService);
  }
  pic.WritePort(0x21, c.mask);
  for (int irq : c.raised) Raise(irq);

  if (c.expectedIrq < 0) {
    EXPECT_FALSE(pic.HasRequest());
  } else {
    ASSERT_TRUE(pic.HasRequest());
    EXPECT_EQ(pic.Acknowledge(), 0x08 + c.expectedIrq);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PicPriorityTest,
    ::testing::Values(PriorityCase{"LowestNumberWins", {3, 1, 5}, 0x00, -1, 1},
                      PriorityCase{"MaskedLineWaits", {1, 3}, 0x02, -1, 3},
                      PriorityCase{"AllMasked", {0, 4}, 0x11, -1, -1},
                      PriorityCase{"HigherThanInServiceNests", {0}, 0x00, 1, 0},
                      PriorityCase{"LowerThanInServiceWaits", {4}, 0x00, 1, -1},
                      PriorityCase{"SameLineAgainWaitsForEoi", {1}, 0x00, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PicTest, MaskedRequestStaysPendingUntilUnmasked) {
  pic.WritePort(0x21, 0x10);
  Raise(4);
  EXPECT_FALSE(pic.HasRequest());
  EXPECT_EQ(pic.ReadPort(0x20) & 0x10, 0x10) << "IRR keeps the request";

  pic.WritePort(0x21, 0x00);
  ASSERT_TRUE(pic.HasRequest());
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
}

TEST_F(PicTest, NonSpecificEoiEndsTheHighestInServiceFirst) {
  Raise(3);
  ASSERT_EQ(pic.Acknowledge(), 0x0B);
  Raise(0);  // the timer nests inside IRQ 3
  ASSERT_EQ(pic.Acknowledge(), 0x08);
  EXPECT_EQ(ReadIsr(), 0x09);

  pic.WritePort(0x20, 0x20);
  EXPECT_EQ(ReadIsr(), 0x08);
  pic.WritePort(0x20, 0x20);
  EXPECT_EQ(ReadIsr(), 0x00);
}

TEST_F(PicTest, RequestBelowTheOneInServiceComesAfterEoi) {
  Raise(0);
  ASSERT_EQ(pic.Acknowledge(), 0x08);
  Raise(1);
  EXPECT_FALSE(pic.HasRequest());

  pic.WritePort(0x20, 0x20);
  ASSERT_TRUE(pic.HasRequest());
  EXPECT_EQ(pic.Acknowledge(), 0x09);
}

TEST_F(PicTest, ALineHeldHighRequestsOnlyOnItsRisingEdge) {
  pic.SetLine(4, true);
  ASSERT_EQ(pic.Acknowledge(), 0x0C);
  pic.WritePort(0x20, 0x20);
  EXPECT_FALSE(pic.HasRequest()) << "edge-triggered: no new request while the line stays high";

  pic.SetLine(4, false);
  pic.SetLine(4, true);
  EXPECT_TRUE(pic.HasRequest());
}

TEST_F(PicTest, SpecificEoiEndsOnlyItsLine) {
  Raise(3);
  pic.Acknowledge();
  Raise(1);
  pic.Acknowledge();
  pic.WritePort(0x20, 0x63);
  EXPECT_EQ(ReadIsr(), 0x02);
}

TEST_F(PicTest, Icw2SetsTheVectorBase) {
  pic.WritePort(0x20, 0x13);
  pic.WritePort(0x21, 0x50);
  pic.WritePort(0x21, 0x01);
  pic.WritePort(0x21, 0x00);
  Raise(2);
  EXPECT_EQ(pic.Acknowledge(), 0x52);
}

}  // namespace
}  // namespace pc
