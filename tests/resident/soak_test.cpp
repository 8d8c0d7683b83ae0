// Long sessions leave nothing behind: a thousand installations and removals
// on each medium, and two thousand pop-ups over one program, leave the
// memory blocks, the vector table, the memory managers' free counts, the
// drive's files and the interrupted program's memory as they were. The host
// side does not grow either: program instances and registered code go with
// their runs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string_view>

#include "pc/dos/host_folder_drive.h"
#include "pc/xms/xms_driver.h"
#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr pc::Micros kMs = pc::kMicrosPerMs;
constexpr int kCycles = 1000;
constexpr int kPopups = 2000;

// Everything a session must give back, as one comparable value.
struct MachineState {
  std::vector<McbEntry> blocks;
  std::vector<pc::FarPtr> vectors;
  uint32_t emsFreePages;
  uint32_t xmsFreeKb;
  std::map<std::string, size_t> files;  // name: a hash of the bytes (the swap file: its size)
  // DOS attributes but the archive bit, which DOS sets on every new file:
  // the swap file is created afresh at each pop-up.
  std::map<std::string, int> attributes;
  size_t programs;
  size_t code;
};

MachineState StateOf(ResidentPc& pc) {
  MachineState s{pc.MemoryBlocks(), pc.Vectors(), 0, 0, {}, {}, 0, 0};
  if (auto* ems = pc.machine().Find<pc::EmsDriver>()) s.emsFreePages = ems->FreePages();
  if (auto* xms = pc.machine().Find<pc::XmsDriver>()) s.xmsFreeKb = xms->FreeKb();
  for (const auto& f : std::filesystem::directory_iterator(pc.DriveC())) {
    std::string name = f.path().filename().string();
    std::vector<uint8_t> bytes = pc.ReadHostFile(name);
    if (name == "RP1.SWP") {
      // It holds the image, whose data the pop-ups change.
      s.files[name] = bytes.size();
    } else if (name == pc::HostFolderDrive::kAttributeFile) {
      auto kept = pc::HostFolderDrive::ParseAttributes(std::string(bytes.begin(), bytes.end()));
      for (const auto& [key, attribute] : kept) s.attributes[key] = attribute & ~0x20;
    } else {
      s.files[name] = std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  s.programs = pc.machine().Get<pc::ProgramRegistry>().InstanceCount();
  s.code = pc.machine().code().Size();
  return s;
}

void ExpectSame(const MachineState& after, const MachineState& before) {
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(after.vectors, before.vectors);
  EXPECT_EQ(after.emsFreePages, before.emsFreePages);
  EXPECT_EQ(after.xmsFreeKb, before.xmsFreeKb);
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.programs, before.programs);
  EXPECT_EQ(after.code, before.code);
}

class SoakTest : public ::testing::TestWithParam<Medium> {};

TEST_P(SoakTest, AThousandInstallationsAndRemovalsLeaveNothingBehind) {
  ResidentPc pc(GetParam(), {}, {}, OtherMemory::Off, HostFolder::InMemory);
  MachineState before, after;
  pc.host = [&](pc::Runtime& rt) {
    before = StateOf(pc);
    for (int i = 0; i < kCycles; ++i) {
      ResidentPc::Exec(rt, "POPTSR", "");
      ResidentPc::Exec(rt, "POPTSR", "/U");
    }
    after = StateOf(pc);
  };
  ASSERT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("removal result 1"), kCycles);
  EXPECT_EQ(pc.Count("tsr POPTSR"), kCycles);
  ExpectSame(after, before);
}

TEST_P(SoakTest, TwoThousandPopupsOverOneProgramLeaveItAsItWas) {
  ResidentPc pc(GetParam(), {}, {}, OtherMemory::Off, HostFolder::InMemory);
  MachineState installed, after;
  // The program waits for a key again and again; a hotkey comes before each.
  pc.victim = [&](pc::Runtime& rt) {
    pc::Processor& cpu = rt.cpu();
    for (int i = 0; i < kPopups; ++i) {
      pc.HotkeyIn(100 * kMs);
      pc.PressIn(1000 * kMs, "x", 0);
      cpu.r.ax = 0x0000;
      cpu.Int(0x16);
    }
  };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    installed = StateOf(pc);
    ResidentPc::Exec(rt, "VICTIM", "");
    after = StateOf(pc);
  };
  ASSERT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("popup start RINGPICK indos 0 image ok"), kPopups);
  EXPECT_EQ(pc.Count("popup end"), kPopups);
  EXPECT_TRUE(pc.Logged("victim ok"));
  EXPECT_FALSE(pc.Logged("victim corrupt"));
  ExpectSame(after, installed);
}

INSTANTIATE_TEST_SUITE_P(Media, SoakTest,
                         ::testing::Values(Medium::Ems, Medium::Xms, Medium::DiskTwoFiles),
                         [](const auto& info) { return std::string(MediumName(info.param)); });

}  // namespace
}  // namespace ringpick::testing
