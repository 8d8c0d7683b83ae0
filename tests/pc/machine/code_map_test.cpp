#include "pc/machine/code_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

constexpr CodeOwner kFirstRun = 0x0700;
constexpr CodeOwner kSecondRun = 0x0900;

std::vector<uint8_t> TagBytes(Memory& memory, FarPtr at) {
  std::vector<uint8_t> bytes(CodeMap::kTagSize);
  memory.CopyOut(at.ToLinear(), bytes);
  return bytes;
}

// A program swapped out and brought back over another one that registered
// its own code at the same address: each answers while its own bytes are
// in memory.
TEST(CodeMapTest, CodeBroughtBackOverOtherCodeAtTheSameAddressAnswersAgain) {
  Memory memory;
  CodeMap code(memory);
  FarPtr at = MakeFar(0x0700, 0x01C0);
  code.Register(
      at, "first", [](Cpu&) {}, kFirstRun);
  std::vector<uint8_t> firstBytes = TagBytes(memory, at);

  code.Register(
      at, "second", [](Cpu&) {}, kSecondRun);
  ASSERT_NE(code.Resolve(at.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(at.ToLinear())->name, "second");

  memory.CopyIn(at.ToLinear(), firstBytes);
  ASSERT_NE(code.Resolve(at.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(at.ToLinear())->name, "first");

  memory.Fill(at.ToLinear(), CodeMap::kTagSize, 0x90);
  EXPECT_EQ(code.Resolve(at.ToLinear()), nullptr);
}

// A resident program swapped out while any number of later programs ran
// over its addresses: its code is still its own when it comes back.
TEST(CodeMapTest, ALiveRegistrationOutlastsAnyNumberOfNewerOnesAtItsAddress) {
  Memory memory;
  CodeMap code(memory);
  FarPtr at = MakeFar(0x2000, 0x0400);
  code.Register(
      at, "resident", [](Cpu&) {}, kFirstRun);
  std::vector<uint8_t> residentBytes = TagBytes(memory, at);
  for (CodeOwner run = 0x3000; run < 0x3000 + 40; ++run) {
    code.Register(
        at, "later", [](Cpu&) {}, run);
  }

  memory.CopyIn(at.ToLinear(), residentBytes);

  ASSERT_NE(code.Resolve(at.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(at.ToLinear())->name, "resident");
}

TEST(CodeMapTest, TagsOfOneAddressStayDistinctWhenTheSerialWraps) {
  Memory memory;
  CodeMap code(memory);
  FarPtr at = MakeFar(0x2000, 0x0400);
  code.Register(
      at, "resident", [](Cpu&) {}, kFirstRun);
  std::vector<uint8_t> residentBytes = TagBytes(memory, at);
  // Enough registrations elsewhere to bring the serial round again.
  for (int i = 0; i < 0xFFFE; ++i)
    code.Register(
        MakeFar(0x4000, 0), "busy", [](Cpu&) {}, 1);
  code.Register(
      at, "later", [](Cpu&) {}, kSecondRun);

  EXPECT_NE(TagBytes(memory, at), residentBytes);
  memory.CopyIn(at.ToLinear(), residentBytes);
  ASSERT_NE(code.Resolve(at.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(at.ToLinear())->name, "resident");
}

TEST(CodeMapTest, ReleasedCodeGoesOnceNoVectorPointsAtIt) {
  Memory memory;
  CodeMap code(memory);
  FarPtr hooked = MakeFar(0x0700, 0x0010), other = MakeFar(0x0700, 0x0020);
  code.Register(
      hooked, "hooked", [](Cpu&) {}, kFirstRun);
  code.Register(
      other, "other", [](Cpu&) {}, kFirstRun);
  code.Register(
      MakeFar(0x0900, 0x0010), "second run", [](Cpu&) {}, kSecondRun);
  memory.SetVector(0x1C, hooked);

  // The first run's memory is freed while interrupt 1Ch still points into it.
  code.Release(kFirstRun);
  EXPECT_NE(code.Resolve(hooked.ToLinear()), nullptr);
  EXPECT_EQ(code.Resolve(other.ToLinear()), nullptr);
  EXPECT_EQ(code.Size(), 2u);

  memory.SetVector(0x1C, FarPtr{});
  code.Release(kSecondRun);
  EXPECT_EQ(code.Size(), 0u);
}

TEST(CodeMapTest, CodeKeepsWhatItNeedsAliveUntilItLeavesTheMap) {
  Memory memory;
  CodeMap code(memory);
  auto program = std::make_shared<int>(7);
  std::weak_ptr<int> watch = program;
  code.Register(
      MakeFar(0x0700, 0x0010), "handler", [](Cpu&) {}, kFirstRun, program);
  program.reset();
  EXPECT_FALSE(watch.expired());

  auto running = code.Resolve(MakeFar(0x0700, 0x0010).ToLinear());
  code.Release(kFirstRun);
  EXPECT_FALSE(watch.expired());  // still running
  running.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pc
