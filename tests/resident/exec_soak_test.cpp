// A thousand runs of real program files, each EXEC'd and ended, leave the
// memory chain, the vector table and DOS's open file table as they were:
// a .COM that leaves handlers, an open file and a memory block behind, an
// MZ executable with a relocation and a command tail, and a .COM that runs
// code of its own through its terminate address as a debugger does, with a
// child PSP that leaves a file and a block behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr int kRuns = 1000;

struct ExecState {
  std::vector<McbEntry> blocks;
  std::vector<pc::FarPtr> vectors;
  std::vector<uint8_t> openFiles;
};

ExecState StateOf(ResidentPc& pc, pc::Runtime& rt) {
  // The open file table as function 52h's list of lists points at it.
  pc::Processor& cpu = rt.cpu();
  cpu.r.ax = 0x5200;
  cpu.Int(0x21);
  const pc::Linear list = pc::MakeFar(cpu.r.es, cpu.r.bx).ToLinear();
  const pc::FarPtr table{pc.memory().Read16(list + 4), pc.memory().Read16(list + 6)};
  ExecState s{pc.MemoryBlocks(), pc.Vectors(), {}};
  // A free entry (no handle refers to it) keeps what its last file left.
  for (int e = 0; e < pc::Dos::kOpenFiles; ++e) {
    const pc::Linear at = table.ToLinear() + static_cast<pc::Linear>(e * sizeof(pc::OpenFileEntry));
    const bool used = pc.memory().Read16(at) != 0;
    for (pc::Linear i = 0; i < sizeof(pc::OpenFileEntry); ++i) {
      s.openFiles.push_back(used ? pc.memory().Read8(at + i) : 0);
    }
  }
  return s;
}

TEST(ExecSoakTest, AThousandRunsOfRealProgramsLeaveNothingBehind) {
  ResidentPc pc(Medium::Ems);
  for (const char* name : {"UNTIDY.COM", "RELOC.EXE", "RUNNER.COM"}) {
    std::filesystem::copy_file(std::filesystem::path(RINGPICK_TEST_PROGRAMS) / name,
                               pc.DriveC() / name);
  }
  ExecState before, after;
  int tidied = 0, relocated = 0, ran = 0;
  pc.host = [&](pc::Runtime& rt) {
    before = StateOf(pc, rt);
    for (int i = 0; i < kRuns; ++i) {
      if (rt.Exec("C:\\UNTIDY.COM", "").Ok()) ++tidied;
      if (rt.Exec("C:\\RELOC.EXE", " soak").Ok()) ++relocated;
      if (rt.Exec("C:\\RUNNER.COM", "").Ok()) ++ran;
    }
    after = StateOf(pc, rt);
  };
  ASSERT_EQ(pc.Run(), "");
  EXPECT_EQ(tidied, kRuns);
  EXPECT_EQ(relocated, kRuns);
  EXPECT_EQ(ran, kRuns);
  EXPECT_EQ(pc.Count("exit UNTIDY 0"), kRuns);
  EXPECT_EQ(pc.Count("exit RELOC 7"), kRuns);
  EXPECT_EQ(pc.Count("exit RUNNER 0"), kRuns);
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.vectors, before.vectors);
  EXPECT_EQ(after.openFiles, before.openFiles);
}

}  // namespace
}  // namespace ringpick::testing
