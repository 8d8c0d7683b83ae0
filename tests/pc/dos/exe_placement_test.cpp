// Where EXEC puts an MZ program's load module: right after the PSP, or at
// the top of the program's block when the header asks for no extra memory
// at all; and an overlay load, which goes where its caller says whatever
// the header asks. PLACE.EXE (tests/programs) reports what it found.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <vector>

#include "pc/machine/errors.h"
#include "pc/machine/micros.h"

#include "dos_fixture.h"

namespace pc::testing {
namespace {

uint16_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t value) {
  b.at(at) = static_cast<uint8_t>(value);
  b.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// PLACE.EXE's file and what its header says of its module, read as the MZ
// format defines it.
struct PlaceFile {
  std::vector<uint8_t> bytes;
  PlaceFile() {
    std::ifstream in(std::filesystem::path(RINGPICK_TEST_PROGRAMS) / "PLACE.EXE", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t ImageOffset() const { return size_t{WordAt(bytes, 0x08)} * 16; }
  uint16_t ImageParagraphs() const {
    return static_cast<uint16_t>((bytes.size() - ImageOffset() + 15) / 16);
  }
  uint16_t StackParagraph() const { return WordAt(bytes, 0x0E); }
  uint16_t StartSp() const { return WordAt(bytes, 0x10); }
  // The two fix-ups: a word in the code (segment 0) and one in the data.
  size_t Relocation(int i) const { return WordAt(bytes, 0x18) + size_t(i) * 4; }
  size_t FixupInModule(int i) const {
    return size_t{WordAt(bytes, Relocation(i) + 2)} * 16 + WordAt(bytes, Relocation(i));
  }
  uint16_t DataParagraph() const { return WordAt(bytes, Relocation(1) + 2); }
};

// The ten words PLACE.EXE writes, in its order.
struct Seen {
  uint16_t cs, ds, es, ss, sp, dataSegment, codeSegment, memoryEnd, mcbSize, currentPsp;
};

class ExePlacementTest : public DosFixture {
 protected:
  // PLACE.EXE on C: with its allocation words set to these.
  void WritePlace(uint16_t minAlloc, uint16_t maxAlloc) {
    ASSERT_GT(place.bytes.size(), 0x1Cu) << "PLACE.EXE was not built";
    std::vector<uint8_t> b = place.bytes;
    PutWord(b, 0x0A, minAlloc);
    PutWord(b, 0x0C, maxAlloc);
    std::ofstream(folder / "PLACE.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // EXEC of PLACE.EXE, or nothing when it did not end: a program started
  // at the wrong address runs wild, so a second of virtual time stops it.
  std::optional<Regs> RunPlace() {
    Scheduler& time = machine->scheduler();
    Scheduler::EventId guard = time.In(kMicrosPerSecond, [] { throw MachineStop(1); });
    try {
      Regs r = Exec("C:\\PLACE.EXE");
      time.Cancel(guard);
      return r;
    } catch (const MachineStop&) {
      return std::nullopt;
    }
  }

  std::optional<Seen> ReadSeen() {
    std::vector<uint8_t> b;
    std::ifstream in(folder / "PLACE.DAT", std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (b.size() != sizeof(Seen)) return std::nullopt;
    auto w = [&](int i) { return WordAt(b, size_t(i) * 2); };
    return Seen{w(0), w(1), w(2), w(3), w(4), w(5), w(6), w(7), w(8), w(9)};
  }

  PlaceFile place;
};

enum class Placement { AfterPsp, TopOfBlock };

struct PlacementCase {
  const char* name;
  uint16_t minAlloc, maxAlloc;
  Placement where;
  // Paragraphs the block holds beyond the PSP and the module; none for
  // the largest free block.
  std::optional<uint16_t> extraParagraphs;
  friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class ExePlacementCaseTest : public ExePlacementTest,
                             public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ExePlacementCaseTest, ModuleStartsWhereTheHeaderAsksAndIsRelocatedThere) {
  const PlacementCase& c = GetParam();
  WritePlace(c.minAlloc, c.maxAlloc);
  Start();

  std::optional<Regs> r = RunPlace();

  ASSERT_TRUE(r) << "PLACE.EXE did not end: " << screen;
  ASSERT_FALSE(r->Carry()) << r->ax;
  EXPECT_EQ(Call(0x4D00).ax, 0x0000) << "PLACE.EXE could not write its report";
  std::optional<Seen> seen = ReadSeen();
  ASSERT_TRUE(seen) << screen;
  const uint16_t psp = seen->ds;
  // The PSP opens the block whatever the placement, and DS, ES point at it.
  EXPECT_EQ(seen->es, psp);
  EXPECT_EQ(seen->currentPsp, psp);
  EXPECT_EQ(seen->memoryEnd, psp + seen->mcbSize);
  if (c.extraParagraphs) {
    EXPECT_EQ(seen->mcbSize, 0x10 + place.ImageParagraphs() + *c.extraParagraphs);
  } else {
    EXPECT_EQ(seen->memoryEnd, Dos::kMemoryEndSegment) << "not the largest block";
  }
  const uint16_t load = seen->cs;  // the header's CS is 0
  if (c.where == Placement::TopOfBlock) {
    EXPECT_EQ(load + place.ImageParagraphs(), seen->memoryEnd) << screen;
    EXPECT_GT(load, psp + 0x10);
  } else {
    EXPECT_EQ(load, psp + 0x10) << screen;
  }
  // The stack and both fix-ups are relative to that same load segment.
  EXPECT_EQ(seen->ss, load + place.StackParagraph());
  EXPECT_EQ(seen->sp, place.StartSp());
  EXPECT_EQ(seen->dataSegment, load + place.DataParagraph());
  EXPECT_EQ(seen->codeSegment, load);
  EXPECT_TRUE(machine->log().Contains("exit PLACE 0"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExePlacementCaseTest,
    ::testing::Values(
        PlacementCase{"NoExtraMemoryLoadsHigh", 0x0000, 0x0000, Placement::TopOfBlock, {}},
        PlacementCase{"AllMemoryWanted", 0x0000, 0xFFFF, Placement::AfterPsp, {}},
        // Only both fields zero ask for the top: either alone is a size.
        PlacementCase{"MaximumOnly", 0x0000, 0x0001, Placement::AfterPsp, 0x0001},
        PlacementCase{"MinimumOnlyAboveTheMaximum", 0x0001, 0x0000, Placement::AfterPsp, 0x0001},
        PlacementCase{"FixedSize", 0x0020, 0x0020, Placement::AfterPsp, 0x0020}),
    [](const auto& info) { return std::string(info.param.name); });

// An overlay goes at the caller's segment with the caller's factor, though
// its header asks to be loaded high, and takes no memory of DOS's.
TEST_F(ExePlacementTest, AnOverlayLoadsAtTheGivenSegmentThoughItsHeaderAsksForTheTop) {
  WritePlace(0, 0);
  Start();
  Memory& mem = machine->memory();
  const uint16_t at = kScratch + 0x100, factor = 0x1234;
  mem.Write16(MakeFar(kScratch, 0x0300), at);
  mem.Write16(MakeFar(kScratch, 0x0302), factor);
  const uint16_t largest = dos->Arena().Largest();

  Regs r = CallPath(0x4B03, "C:\\PLACE.EXE", [](Regs& x) {
    x.es = kScratch;
    x.bx = 0x0300;
  });

  ASSERT_FALSE(r.Carry()) << r.ax;
  const Linear base = Linear{at} << 4;
  EXPECT_EQ(mem.Read8(base), place.bytes.at(place.ImageOffset()));
  EXPECT_EQ(mem.Read16(base + place.FixupInModule(0)), place.DataParagraph() + factor);
  EXPECT_EQ(mem.Read16(base + place.FixupInModule(1)), factor);
  EXPECT_EQ(dos->Arena().Largest(), largest);
}

}  // namespace
}  // namespace pc::testing
