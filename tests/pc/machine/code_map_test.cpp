#include "pc/machine/code_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

// A program swapped out and brought back over another one that registered
// its own code at the same address: each answers while its own bytes are
// in memory.
TEST(CodeMapTest, CodeBroughtBackOverOtherCodeAtTheSameAddressAnswersAgain) {
  Memory memory;
  CodeMap code(memory);
  FarPtr at = MakeFar(0x0700, 0x01C0);
  code.Register(at, "first", [](Cpu&) {});
  std::vector<uint8_t> firstBytes(CodeMap::kTagSize);
  memory.CopyOut(at.ToLinear(), firstBytes);

  code.Register(at, "second", [](Cpu&) {});
  ASSERT_NE(code.Resolve(at.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(at.ToLinear())->name, "second");

  memory.CopyIn(at.ToLinear(), firstBytes);
  ASSERT_NE(code.Resolve(at.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(at.ToLinear())->name, "first");

  memory.Fill(at.ToLinear(), CodeMap::kTagSize, 0x90);
  EXPECT_EQ(code.Resolve(at.ToLinear()), nullptr);
}

}  // namespace
}  // namespace pc
