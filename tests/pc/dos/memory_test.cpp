#include <vector>

#include "dos_fixture.h"

namespace pc::testing {
namespace {

struct Block {
  uint16_t segment;  // of the control block
  uint8_t type;
  uint16_t owner;
  uint16_t size;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << std::hex << b.segment << ":" << b.type << "/" << b.owner << "/" << b.size;
}

class DosMemoryTest : public DosFixture {
 protected:
  void SetUp() override { Start(); }

  // The chain as it is in memory, read byte by byte.
  std::vector<Block> Chain() {
    std::vector<Block> out;
    Memory& mem = machine->memory();
    uint32_t seg = Dos::kFirstMcbSegment;
    while (out.size() < 100) {
      Linear a = seg << 4;
      Block b{static_cast<uint16_t>(seg), mem.Read8(a), mem.Read16(a + 1), mem.Read16(a + 3)};
      out.push_back(b);
      if (b.type != 'M') break;
      seg += 1u + b.size;
    }
    return out;
  }

  uint16_t Alloc(uint16_t paragraphs) {
    Regs r = Call(0x4800, [&](Regs& x) { x.bx = paragraphs; });
    EXPECT_FALSE(r.Carry());
    return r.ax;
  }

  const uint16_t first = Dos::kFirstMcbSegment;
  const uint16_t all = Dos::kMemoryEndSegment - Dos::kFirstMcbSegment - 1;
  const uint16_t me = Dos::kRootPspSegment;
};

TEST_F(DosMemoryTest, AllocateSplitsTheFreeBlockAndFreeJoinsItAgain) {
  uint16_t a = Alloc(0x100);
  uint16_t b = Alloc(0x200);
  EXPECT_EQ(a, first + 1);
  EXPECT_EQ(b, first + 1 + 0x100 + 1);
  EXPECT_EQ(Chain(),
            (std::vector<Block>{{first, 'M', me, 0x100},
                                {uint16_t(first + 0x101), 'M', me, 0x200},
                                {uint16_t(first + 0x302), 'Z', 0, uint16_t(all - 0x302)}}));

  ASSERT_FALSE(Call(0x4900, [&](Regs& r) { r.es = a; }).Carry());
  EXPECT_EQ(Chain()[0], (Block{first, 'M', 0, 0x100}));
  ASSERT_FALSE(Call(0x4900, [&](Regs& r) { r.es = b; }).Carry());
  EXPECT_EQ(Chain(), (std::vector<Block>{{first, 'Z', 0, all}}));
}

TEST_F(DosMemoryTest, FailedAllocationAnswersTheLargestFreeBlock) {
  uint16_t a = Alloc(0x1000);
  Alloc(0x10);
  Call(0x4900, [&](Regs& r) { r.es = a; });

  Regs r = Call(0x4800, [](Regs& x) { x.bx = 0xFFFF; });

  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, all - 0x1000 - 1 - 0x10 - 1);  // the top block beats the freed one
}

TEST_F(DosMemoryTest, ResizeShrinksInPlaceAndGrowsAsFarAsItCanOnFailure) {
  uint16_t a = Alloc(0x400);
  uint16_t b = Alloc(0x100);
  ASSERT_FALSE(Call(0x4900, [&](Regs& r) { r.es = b; }).Carry());
  ASSERT_FALSE(Call(0x4A00, [&](Regs& r) {
                 r.es = a;
                 r.bx = 0x80;
               }).Carry());
  EXPECT_EQ(Chain(), (std::vector<Block>{{first, 'M', me, 0x80},
                                         {uint16_t(first + 0x81), 'Z', 0, uint16_t(all - 0x81)}}));

  Regs r = Call(0x4A00, [&](Regs& x) {
    x.es = a;
    x.bx = 0xFFFF;
  });

  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, all);
  EXPECT_EQ(Chain(), (std::vector<Block>{{first, 'Z', me, all}}));
}

TEST_F(DosMemoryTest, FreeingWhatIsNoBlockIsError9AndABrokenChainIsError7) {
  Alloc(0x10);
  Regs r = Call(0x4900, [&](Regs& x) { x.es = first + 5; });
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 9);

  machine->memory().Write8(Linear{first} << 4, 'X');
  r = Call(0x4800, [](Regs& x) { x.bx = 1; });
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ax, 7);
}

TEST_F(DosMemoryTest, LastFitTakesTheTopOfMemory) {
  ASSERT_FALSE(Call(0x5801, [](Regs& r) { r.bx = 2; }).Carry());
  uint16_t a = Alloc(0x20);
  EXPECT_EQ(a, Dos::kMemoryEndSegment - 0x20);
  EXPECT_EQ(Chain().back(), (Block{uint16_t(a - 1), 'Z', me, 0x20}));
}

TEST_F(DosMemoryTest, AStayingResidentProgramKeepsTheGivenParagraphsAndItsEnvironment) {
  // Given a program that keeps 20h paragraphs.
  uint16_t childPsp = 0;
  AddProgram("KEEPER", [&](const ProgramRun& run) {
    childPsp = run.psp;
    Dos21(run.platform.cpu(), 0x3107, [](Regs& r) { r.dx = 0x20; });
  });
  machine.reset();
  Start();

  Regs r = Exec("C:\\KEEPER.EXE");

  ASSERT_FALSE(r.Carry()) << r.ax;
  auto chain = Chain();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].owner, childPsp);  // environment
  EXPECT_EQ(chain[1], (Block{uint16_t(childPsp - 1), 'M', childPsp, 0x20}));
  EXPECT_EQ(chain[2].owner, 0);
  EXPECT_EQ(chain[2].type, 'Z');
  EXPECT_EQ(Call(0x4D00).ax, 0x0307);
  EXPECT_TRUE(machine->log().Contains("tsr KEEPER 7 32"));
}

}  // namespace
}  // namespace pc::testing
