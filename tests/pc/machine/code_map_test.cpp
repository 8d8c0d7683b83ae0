#include "pc/machine/code_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

constexpr CodeOwner kFirstRun = 0x0700;
constexpr CodeOwner kSecondRun = 0x0900;

class CodeMapTest : public ::testing::Test {
 protected:
  void Add(FarPtr at, const char* name, CodeOwner owner, std::shared_ptr<void> keepAlive = {}) {
    code.Register(
        at, name, [](Cpu&) {}, owner, std::move(keepAlive));
  }
  // The name of the code that runs at `at`.
  std::string Answering(FarPtr at) const {
    auto entry = code.Resolve(at.ToLinear());
    return entry ? entry->name : "nothing";
  }
  std::vector<uint8_t> TagBytes(FarPtr at) const {
    std::vector<uint8_t> bytes(CodeMap::kTagSize);
    memory.CopyOut(at.ToLinear(), bytes);
    return bytes;
  }
  void Restore(FarPtr at, const std::vector<uint8_t>& bytes) {
    memory.CopyIn(at.ToLinear(), bytes);
  }

  Memory memory;
  CodeMap code{memory};
};

// A program swapped out and brought back over another one that registered
// its own code at the same address: each answers while its own bytes are
// in memory.
TEST_F(CodeMapTest, CodeBroughtBackOverOtherCodeAtTheSameAddressAnswersAgain) {
  FarPtr at = MakeFar(0x0700, 0x01C0);
  Add(at, "first", kFirstRun);
  std::vector<uint8_t> firstBytes = TagBytes(at);

  Add(at, "second", kSecondRun);
  EXPECT_EQ(Answering(at), "second");

  Restore(at, firstBytes);
  EXPECT_EQ(Answering(at), "first");

  memory.Fill(at.ToLinear(), CodeMap::kTagSize, 0x90);
  EXPECT_EQ(Answering(at), "nothing");
}

// A resident program swapped out while any number of later programs ran
// over its addresses: its code is still its own when it comes back.
TEST_F(CodeMapTest, ALiveRegistrationOutlastsAnyNumberOfNewerOnesAtItsAddress) {
  FarPtr at = MakeFar(0x2000, 0x0400);
  Add(at, "resident", kFirstRun);
  std::vector<uint8_t> residentBytes = TagBytes(at);
  for (CodeOwner run = 0x3000; run < 0x3000 + 40; ++run) Add(at, "later", run);

  Restore(at, residentBytes);

  EXPECT_EQ(Answering(at), "resident");
}

TEST_F(CodeMapTest, TagsOfOneAddressStayDistinctWhenTheSerialWraps) {
  FarPtr at = MakeFar(0x2000, 0x0400);
  Add(at, "resident", kFirstRun);
  std::vector<uint8_t> residentBytes = TagBytes(at);
  // Enough registrations elsewhere to bring the serial round again.
  for (int i = 0; i < 0xFFFE; ++i) Add(MakeFar(0x4000, 0), "busy", 1);
  Add(at, "later", kSecondRun);

  EXPECT_NE(TagBytes(at), residentBytes);
  Restore(at, residentBytes);
  EXPECT_EQ(Answering(at), "resident");
}

TEST_F(CodeMapTest, ReleasedCodeGoesOnceNoVectorPointsAtIt) {
  FarPtr hooked = MakeFar(0x0700, 0x0010), other = MakeFar(0x0700, 0x0020);
  Add(hooked, "hooked", kFirstRun);
  Add(other, "other", kFirstRun);
  Add(MakeFar(0x0900, 0x0010), "second run", kSecondRun);
  memory.SetVector(0x1C, hooked);

  // The first run's memory is freed while interrupt 1Ch still points into it.
  code.Release(kFirstRun);
  EXPECT_EQ(Answering(hooked), "hooked");
  EXPECT_EQ(Answering(other), "nothing");
  EXPECT_EQ(code.Size(), 2u);

  memory.SetVector(0x1C, FarPtr{});
  code.Release(kSecondRun);
  EXPECT_EQ(code.Size(), 0u);
}

TEST_F(CodeMapTest, CodeKeepsWhatItNeedsAliveUntilItLeavesTheMap) {
  FarPtr at = MakeFar(0x0700, 0x0010);
  auto program = std::make_shared<int>(7);
  std::weak_ptr<int> watch = program;
  Add(at, "handler", kFirstRun, program);
  program.reset();
  EXPECT_FALSE(watch.expired());

  auto running = code.Resolve(at.ToLinear());
  code.Release(kFirstRun);
  EXPECT_FALSE(watch.expired());  // still running
  running.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pc
