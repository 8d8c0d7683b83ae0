// Going resident, the registry and removal: everything freed after a
// removal, removal refused once another program holds a vector, the
// registry chain, and the program's end inside a pop-up.
#include <gtest/gtest.h>

#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr pc::Micros kMs = pc::kMicrosPerMs;

class RemovalTest : public ::testing::TestWithParam<Medium> {};

TEST_P(RemovalTest, RemovalRightAfterInstallationFreesEverything) {
  ResidentPc pc(GetParam());
  std::vector<McbEntry> blocksBefore, blocksAfter;
  std::vector<pc::FarPtr> vectorsBefore, vectorsAfter;
  uint16_t emsFreeBefore = 0;
  // The host side too: the copy's program instance and its code go.
  size_t programsBefore = 0, programsAfter = 0, codeBefore = 0, codeAfter = 0;
  auto& registry = pc.machine().Get<pc::ProgramRegistry>();
  pc.host = [&](pc::Runtime& rt) {
    blocksBefore = pc.MemoryBlocks();
    vectorsBefore = pc.Vectors();
    programsBefore = registry.InstanceCount();
    codeBefore = pc.machine().code().Size();
    if (auto* ems = pc.machine().Find<pc::EmsDriver>()) emsFreeBefore = ems->FreePages();
    ResidentPc::Exec(rt, "POPTSR", "");
    ResidentPc::Exec(rt, "POPTSR", "/U");
    blocksAfter = pc.MemoryBlocks();
    vectorsAfter = pc.Vectors();
    programsAfter = registry.InstanceCount();
    codeAfter = pc.machine().code().Size();
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("removal result 1"));
  EXPECT_EQ(blocksAfter, blocksBefore);
  EXPECT_EQ(programsAfter, programsBefore);
  EXPECT_EQ(codeAfter, codeBefore);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(vectorsAfter[v], vectorsBefore[v]) << "vector " << std::hex << v;
  }
  EXPECT_FALSE(std::filesystem::exists(pc.DriveC() / "RP1.SWP"));
  EXPECT_FALSE(std::filesystem::exists(pc.DriveC() / "RP2.SWP"));
  if (auto* ems = pc.machine().Find<pc::EmsDriver>()) {
    EXPECT_EQ(ems->FreePages(), emsFreeBefore);
  }
}

TEST_P(RemovalTest, RunTimeErrorInsideAPopupRemovesTheCopyCleanly) {
  ResidentPc pc(GetParam());
  std::vector<McbEntry> blocksBefore, blocksAfter;
  std::vector<pc::FarPtr> vectorsBefore, vectorsAfter;
  pc.popup = [](ResidentPc::Popup& p) { p.rt.RunError(200); };
  pc.host = [&](pc::Runtime& rt) {
    blocksBefore = pc.MemoryBlocks();
    vectorsBefore = pc.Vectors();
    ResidentPc::Exec(rt, "POPTSR", "");
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
    blocksAfter = pc.MemoryBlocks();
    vectorsAfter = pc.Vectors();
    ResidentPc::Exec(rt, "POPTSR", "/U");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("popup start"));
  EXPECT_FALSE(pc.Logged("popup end"));
  EXPECT_TRUE(pc.Logged("victim key 2D78"));
  EXPECT_TRUE(pc.Logged("victim ok"));
  EXPECT_EQ(blocksAfter, blocksBefore);
  EXPECT_EQ(vectorsAfter, vectorsBefore);
  EXPECT_TRUE(pc.Logged("removal none"));
  EXPECT_FALSE(std::filesystem::exists(pc.DriveC() / "RP1.SWP"));
}

INSTANTIATE_TEST_SUITE_P(Media, RemovalTest,
                         ::testing::Values(Medium::Ems, Medium::Xms, Medium::DiskTwoFiles),
                         [](const auto& info) { return std::string(MediumName(info.param)); });

struct HookCase {
  const char* name;
  const char* vector;
  uint32_t result;
};

class RemovalAfterHookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(RemovalAfterHookTest, RefusedOnlyWhenAnotherProgramHoldsAHookedVector) {
  const HookCase& c = GetParam();
  ResidentPc pc(Medium::Ems);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    ResidentPc::Exec(rt, "HOOKTSR", c.vector);
    ResidentPc::Exec(rt, "POPTSR", "/U");
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("removal result " + std::to_string(c.result)));
  // Refused: the copy keeps its hooks and its hotkey.
  EXPECT_EQ(pc.Count("popup start RINGPICK indos 0 image ok"), c.result == 0 ? 1 : 0);
  EXPECT_TRUE(pc.Logged("victim ok"));
}

INSTANTIATE_TEST_SUITE_P(Vectors, RemovalAfterHookTest,
                         ::testing::Values(HookCase{"Timer", "08", 0},
                                           HookCase{"Keyboard", "09", 0}, HookCase{"Disk", "13", 0},
                                           HookCase{"KeyService", "16", 0},
                                           HookCase{"Idle", "28", 0},
                                           HookCase{"PrintScreenOnly", "05", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryTest, TwoResidentProgramsAreFoundByNameNewestFirst) {
  ResidentPc pc(Medium::Ems);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    ResidentPc::Exec(rt, "POPTSR", "/N:OTHER");
    ResidentPc::Exec(rt, "POPTSR", "/F");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("registry OTHER RINGPICK"));
  EXPECT_TRUE(pc.Logged("found RINGPICK yes"));
}

TEST(RegistryTest, AChainThatLoopsEndsTheSearchInsteadOfHangingTheMachine) {
  // Another program damaged the published chain: the oldest block now
  // points back at the newest one.
  ResidentPc pc(Medium::Ems);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc::FarPtr oldest = ResidentContext::ForPsp(pc.machine(), pc.standInPsp).BlockAddress();
    ResidentPc::Exec(rt, "POPTSR", "/N:OTHER");
    pc::FarPtr newest = ResidentContext::ForPsp(pc.machine(), pc.standInPsp).BlockAddress();
    pc.memory().Ref<ResidentBlock>(oldest).next = newest;
    ResidentPc::Exec(rt, "POPTSR", "/N:ABSENT /U");
    ResidentPc::Exec(rt, "POPTSR", "/N:OTHER /U");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("removal none"));
  EXPECT_TRUE(pc.Logged("removal result 1"));
}

TEST(RegistryTest, AChainPointerAtTheEndOfMemoryIsNotFoundRatherThanAFault) {
  // A block there would cross the end of the address space.
  ResidentPc pc(Medium::Ems);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc::FarPtr oldest = ResidentContext::ForPsp(pc.machine(), pc.standInPsp).BlockAddress();
    ResidentPc::Exec(rt, "POPTSR", "/N:OTHER");
    pc.memory().Ref<ResidentBlock>(oldest).next = pc::FarPtr{0xFFF0, 0xFFFF};
    ResidentPc::Exec(rt, "POPTSR", "/N:ABSENT /U");
    ResidentPc::Exec(rt, "POPTSR", "/N:OTHER /U");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("removal none"));
  EXPECT_TRUE(pc.Logged("removal result 1"));
}

TEST(RegistryTest, ARunThatFindsACopyInstalledLeavesNoHooksBehind) {
  ResidentPc pc(Medium::Ems);
  std::vector<pc::FarPtr> before, after;
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    before = pc.Vectors();
    ResidentPc::Exec(rt, "POPTSR", "");
    after = pc.Vectors();
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("already installed"));
  EXPECT_EQ(after, before);
}

TEST(SwapFileTest, DeletedFirstSwapFileMakesTheHotkeyOnlyBeep) {
  ResidentPc pc(Medium::DiskTwoFiles);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    rt.SetAttributes("C:\\RP1.SWP", 0);
    rt.Delete("C:\\RP1.SWP");
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("popup start"), 0);
  EXPECT_TRUE(pc.Logged("tone"));
  EXPECT_TRUE(pc.Logged("victim key 2D78"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST(ProgramEndTest, RefusedRemovalAtTheEndOfAPopupBringsTheProgramBackAndStopsPopups) {
  // The program ends inside a pop-up while another program holds its timer
  // vector: it cannot be removed, so the interrupted program comes back and
  // the copy stays, with its pop-ups off for good.
  ResidentPc pc(Medium::Ems);
  pc.popup = [](ResidentPc::Popup& p) { p.rt.RunError(200); };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    ResidentPc::Exec(rt, "HOOKTSR", "08");
    pc.HotkeyIn(200 * kMs);
    pc.HotkeyIn(1500 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_TRUE(pc.Logged("victim key 2D78"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

}  // namespace
}  // namespace ringpick::testing
