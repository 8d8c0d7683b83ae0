// The image goes out to each medium and comes back byte for byte, the
// interrupted program's memory and EMS mapping are as it left them, and the
// medium holds exactly the image.
#include <gtest/gtest.h>

#include "pc/dos/dos.h"
#include "pc/dos/host_folder_drive.h"
#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr pc::Micros kMs = pc::kMicrosPerMs;

struct MediumCase {
  Medium medium;
  const char* tail;
  uint16_t residentParagraphs;
};

class SwapMediaTest : public ::testing::TestWithParam<MediumCase> {
 protected:
  // The medium's copy of the image, as the board holds it.
  static std::vector<uint8_t> MediumBytes(ResidentPc& pc, const ResidentState& s) {
    std::vector<uint8_t> bytes;
    switch (pc.medium()) {
      case Medium::Ems: {
        auto& ems = pc.machine().Get<pc::EmsDriver>();
        for (uint16_t page = 0; page < s.mediumSize; ++page) {
          auto b = ems.PageBytes(s.mediumHandle, page);
          bytes.insert(bytes.end(), b.begin(), b.end());
        }
        break;
      }
      case Medium::Xms: {
        const auto* block = pc.machine().Get<pc::XmsDriver>().Block(s.mediumHandle);
        if (block) bytes = *block;
        break;
      }
      default:
        bytes = pc.ReadHostFile("RP1.SWP");
        break;
    }
    return bytes;
  }

  // Bytes of the medium that differ from the image as it was at
  // installation, leaving out what legitimately changed since: the data
  // segment (run time and manager records) and the unused stack below SP.
  static int Differences(ResidentPc& pc, const ResidentState& s, pc::Linear imageStart) {
    std::vector<uint8_t> medium = MediumBytes(pc, s);
    if (medium.size() < s.imageSize) return -1;
    pc::Linear snapshotStart =
        pc::Linear{static_cast<uint16_t>(pc.standInPsp + layout::kResidentParas)} << 4;
    pc::Linear data = pc::Linear{static_cast<uint16_t>(pc.standInPsp + layout::kDataParas)} << 4;
    pc::Linear stackBottom = pc::Linear{pc.stackAtInstall.segment} << 4;
    int differences = 0;
    for (uint32_t i = 0; i < s.imageSize; ++i) {
      pc::Linear a = imageStart + i;
      if (a >= data && a < data + kStandInDataBytes) continue;
      if (a >= stackBottom && a < pc.stackAtInstall.ToLinear()) continue;
      if (medium[i] != pc.imageAtInstall[a - snapshotStart]) ++differences;
    }
    return differences;
  }
};

TEST_P(SwapMediaTest, ImageGoesOutAndComesBackByteForByte) {
  const MediumCase& c = GetParam();
  ResidentPc pc(c.medium);
  int idleDifferences = -2, afterDifferences = -2;
  uint32_t imageSize = 0;
  bool secondFileDuringIdle = true;
  bool victimMemoryOnMedium = false;
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", c.tail);
    ResidentContext ctx = ResidentContext::ForPsp(pc.machine(), pc.standInPsp);
    const ResidentState& s = ctx.state();
    pc::Linear start = SwapKernel(ctx).ImageStart().ToLinear();
    imageSize = s.imageSize;
    idleDifferences = Differences(pc, s, start);
    secondFileDuringIdle = std::filesystem::exists(pc.DriveC() / "RP2.SWP");
    pc.popup = [&](ResidentPc::Popup&) {
      // During the pop-up the medium holds the interrupted program instead:
      // somewhere in it lies the victim's pattern.
      std::vector<uint8_t> held = MediumBytes(pc, s);
      for (uint32_t i = 4096;
           i + 64 < std::min<size_t>(held.size(), s.imageSize) && !victimMemoryOnMedium;
           i += 4096) {
        bool all = true;
        for (uint32_t k = 0; k < 64 && all; ++k) {
          all = held[i + k] == PatternByte(start + i + k, 0x3C);
        }
        victimMemoryOnMedium = all;
      }
    };
    pc.HotkeyIn(200 * pc::kMicrosPerMs);
    pc.PressIn(4 * pc::kMicrosPerSecond, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
    afterDifferences = Differences(pc, s, start);
  };
  EXPECT_EQ(pc.Run(), "");

  EXPECT_TRUE(pc.Logged("tsr POPTSR 0 " + std::to_string(c.residentParagraphs)));
  EXPECT_GT(imageSize, 40000u);
  EXPECT_EQ(idleDifferences, 0);
  EXPECT_EQ(afterDifferences, 0);
  EXPECT_FALSE(secondFileDuringIdle);
  EXPECT_TRUE(victimMemoryOnMedium);
  EXPECT_EQ(pc.Count("popup start RINGPICK indos 0 image ok"), 1);
  EXPECT_TRUE(pc.Logged("victim key 2D78"));
  EXPECT_TRUE(pc.Logged("victim ok"));
  if (c.medium == Medium::DiskInPlace || c.medium == Medium::DiskTwoFiles) {
    EXPECT_EQ(pc.ReadHostFile("RP1.SWP").size(), imageSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Media, SwapMediaTest,
                         ::testing::Values(MediumCase{Medium::Ems, "", 417},
                                           MediumCase{Medium::Xms, "", 570},
                                           MediumCase{Medium::DiskInPlace, "/INPLACE", 570},
                                           MediumCase{Medium::DiskTwoFiles, "", 417}),
                         [](const auto& info) {
                           return std::string(MediumName(info.param.medium));
                         });

// Goes resident (`look` is called just before and just after, with whether
// the stand-in is resident) and pops up once over VICTIM; then
// the image must lie in an extended memory block, swapped in place, and have
// come back whole.
void ExpectAPopupFromExtendedMemoryInPlace(ResidentPc& pc,
                                           const std::function<void(bool)>& look = {}) {
  pc.host = [&](pc::Runtime& rt) {
    if (look) look(false);
    ResidentPc::Exec(rt, "POPTSR", "");
    if (look) look(true);
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  ASSERT_EQ(pc.Run(), "");
  ResidentContext ctx = ResidentContext::ForPsp(pc.machine(), pc.standInPsp);
  EXPECT_TRUE(pc.Logged("tsr POPTSR 0 570"));
  EXPECT_TRUE(ctx.Option(SwapOption::Xms));
  EXPECT_TRUE(ctx.Option(SwapOption::InPlace));
  EXPECT_NE(pc.machine().Get<pc::XmsDriver>().Block(ctx.state().mediumHandle), nullptr);
  EXPECT_FALSE(std::filesystem::exists(pc.DriveC() / "RP1.SWP"));
  EXPECT_EQ(pc.Count("popup start RINGPICK indos 0 image ok"), 1);
  EXPECT_TRUE(pc.Logged("victim ok"));
}

class SmallEmsTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SmallEmsTest, ImageThatEmsCannotHoldGoesToExtendedMemoryWithoutMessages) {
  // Given expanded memory that holds the image only up to the stack, and
  // extended memory beside it
  pc::MachineConfig config;
  config.emsKb = GetParam();
  ResidentPc pc(Medium::Xms, config, {}, OtherMemory::Present);
  uint16_t emsFree[2] = {};
  // When the stand-in goes resident and pops up, then the image lies in
  // extended memory, swapped in place, and expanded memory is untouched
  ExpectAPopupFromExtendedMemoryInPlace(pc, [&](bool resident) {
    emsFree[resident] = pc.machine().Get<pc::EmsDriver>().FreePages();
  });
  EXPECT_EQ(emsFree[1], emsFree[0]);
  EXPECT_EQ(ResidentContext::ForPsp(pc.machine(), pc.standInPsp).state().swapMessages, 0);
}

INSTANTIATE_TEST_SUITE_P(EmsKb, SmallEmsTest, ::testing::Values(16u, 32u),
                         [](const auto& info) { return std::to_string(info.param) + "Kb"; });

// A program that allows extended memory with either method, over expanded
// memory that holds its image only up to the stack and extended memory that
// holds one image but not two: the swap still goes to extended memory, sized
// for and swapped with the in-place method.
class EmsFallThroughTest : public ::testing::TestWithParam<bool> {};

TEST_P(EmsFallThroughTest, GoesToExtendedMemoryForOneImageWithTheInPlaceMethod) {
  uint32_t imageSize = 0;
  {
    ResidentPc probe(Medium::Xms);
    probe.host = [&](pc::Runtime& rt) {
      ResidentPc::Exec(rt, "POPTSR", "");
      imageSize = ResidentContext::ForPsp(probe.machine(), probe.standInPsp).state().imageSize;
    };
    ASSERT_EQ(probe.Run(), "");
  }
  ASSERT_GT(imageSize, 40000u);
  pc::MachineConfig config;
  config.emsKb = 16;
  config.xmsKb = imageSize * 3 / 2 / 1024;
  ResidentPc pc(Medium::Xms, config, {}, OtherMemory::Present);
  const bool inPlaceChosen = GetParam();
  pc.beforeGoResident = [&](pc::Runtime&, ResidentManager& manager) {
    manager.context().data().xmsAllowed = 1;
    SwapKernel(manager.context()).SetInPlaceSwap(inPlaceChosen);
  };
  ExpectAPopupFromExtendedMemoryInPlace(pc);
  const ResidentState& s = ResidentContext::ForPsp(pc.machine(), pc.standInPsp).state();
  EXPECT_EQ(s.mediumSize, (s.imageSize + 1023) / 1024);
}

INSTANTIATE_TEST_SUITE_P(Methods, EmsFallThroughTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "InPlaceChosen" : "TwoCopiesChosen");
});

TEST(SwapKernelTest, DiskWithRoomForOneImageButNotTwoKeepsTheTwoFileMethodFromLoading) {
  // Given a drive C: whose free space lies between one and two images
  uint32_t imageSize = 0;
  int64_t freeBytes = 0;
  {
    ResidentPc probe(Medium::DiskTwoFiles, {}, 4096);
    probe.host = [&](pc::Runtime& rt) {
      ResidentPc::Exec(rt, "POPTSR", "/PROBE");
      ResidentPc::Exec(rt, "POPTSR", "");
      imageSize = ResidentContext::ForPsp(probe.machine(), probe.standInPsp).state().imageSize;
    };
    ASSERT_EQ(probe.Run(), "");
    auto events = probe.log().Events();
    auto line = std::find_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("probe ems", 0) == 0; });
    ASSERT_NE(line, events.end());
    freeBytes = std::stoll(line->substr(line->find("freeC ") + 6));
  }
  ASSERT_GT(imageSize, 0u);
  uint32_t usedKb = static_cast<uint32_t>(4096 - freeBytes / 1024);
  ResidentPc pc(Medium::DiskTwoFiles, {}, usedKb + imageSize * 3 / 2 / 1024);
  std::vector<McbEntry> blocksBefore, blocksAfter;
  std::vector<pc::FarPtr> vectorsBefore, vectorsAfter;
  pc.host = [&](pc::Runtime& rt) {
    blocksBefore = pc.MemoryBlocks();
    vectorsBefore = pc.Vectors();
    // When the stand-in tries to go resident
    ResidentPc::Exec(rt, "POPTSR", "");
    blocksAfter = pc.MemoryBlocks();
    vectorsAfter = pc.Vectors();
  };
  ASSERT_EQ(pc.Run(), "");
  // Then it does not stay, and leaves nothing behind
  EXPECT_TRUE(pc.Logged("go resident failed"));
  EXPECT_FALSE(pc.Logged("tsr POPTSR"));
  EXPECT_EQ(blocksAfter, blocksBefore);
  EXPECT_EQ(vectorsAfter, vectorsBefore);
  EXPECT_FALSE(std::filesystem::exists(pc.DriveC() / "RP1.SWP"));
}

TEST(SwapKernelTest, AFailingExchangeStopsTheMachineWithTheFatalMessage) {
  ResidentPc pc(Medium::Ems);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    // Another program frees the copy's EMS pages behind its back.
    pc::Processor& cpu = rt.cpu();
    cpu.r.ax = 0x4500;
    cpu.r.dx = ResidentContext::ForPsp(pc.machine(), pc.standInPsp).state().mediumHandle;
    cpu.Int(0x67);
    pc.HotkeyIn(200 * kMs);
    pc.machine().scheduler().In(5000 * kMs, [] { throw pc::MachineStop(9); });
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged(std::string("hang ") + kFatalSwapMessage));
  EXPECT_FALSE(pc.Logged("popup start"));
  EXPECT_FALSE(pc.Logged("victim"));
  std::string row;
  for (int c = 0; c < 80; ++c)
    row += static_cast<char>(pc.memory().Read8(0xB8000 + 24 * 160 + c * 2));
  EXPECT_EQ(row.substr(1, 45), std::string(kFatalSwapMessage).substr(0, 45));
}

// The bottom text row: its characters from column 1.
std::string BottomRow(pc::Memory& m) {
  std::string row;
  for (int c = 0; c < 80; ++c) row += static_cast<char>(m.Read8(0xB8000 + 24 * 160 + c * 2));
  return row;
}

TEST(StatusLineTest, DiskSwapsShowTheirMessageAndGiveTheBottomRowBack) {
  ResidentPc pc(Medium::DiskTwoFiles);
  std::string duringSwapIn, beforePopup;
  uint8_t attributeDuringSwap = 0;
  pc.victim = [&](pc::Runtime& rt) {
    pc::Memory& m = rt.memory();
    for (int c = 0; c < 80; ++c) {
      m.Write8(0xB8000 + 24 * 160 + c * 2, static_cast<uint8_t>('a' + c % 26));
      m.Write8(0xB8000 + 24 * 160 + c * 2 + 1, 0x1E);
    }
    beforePopup = BottomRow(m);
    rt.cpu().r.ax = 0x0000;
    rt.cpu().Int(0x16);
  };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc.HotkeyIn(200 * kMs);
    // The two-file swap-in takes some 300 ms of disk time.
    pc.machine().scheduler().In(350 * kMs, [&] {
      duringSwapIn = BottomRow(pc.memory());
      attributeDuringSwap = pc.memory().Read8(0xB8000 + 24 * 160 + 1);
    });
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_EQ(duringSwapIn.substr(0, 16), " Swapping in... ");
  EXPECT_EQ(attributeDuringSwap, 0x70);
  EXPECT_TRUE(pc.Logged("victim ok"));
  EXPECT_EQ(BottomRow(pc.memory()), beforePopup);
}

TEST(StatusLineTest, AGraphicsScreenAtPopupTimeIsLeftUntouched) {
  ResidentPc pc(Medium::DiskTwoFiles);
  bool untouched = false;
  pc.victim = [&](pc::Runtime& rt) {
    pc::Memory& m = rt.memory();
    rt.cpu().r.ax = 0x0013;
    rt.cpu().Int(0x10);
    for (pc::Linear a = 0xA0000; a < 0xAFA00; ++a) m.Write8(a, static_cast<uint8_t>(a * 7));
    rt.cpu().r.ax = 0x0000;
    rt.cpu().Int(0x16);
    untouched = true;
    for (pc::Linear a = 0xA0000; a < 0xAFA00 && untouched; ++a) {
      untouched = m.Read8(a) == static_cast<uint8_t>(a * 7);
    }
    rt.cpu().r.ax = 0x0003;
    rt.cpu().Int(0x10);
  };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_TRUE(untouched);
  EXPECT_TRUE(pc.Logged("victim ok"));
}

// Each swap with two files makes six attribute changes (create hidden, clear,
// delete, clear, rename, hide again); each is on the host when its call
// returns, but only the sidecar's occasional rewrite is synced: at most two
// syncs a pop-up, where every change once made its own.
TEST(SwapFileAttributesTest, APopupMakesAtMostTwoSyncsAndLosesNoMark) {
  constexpr int kPopups = 30;
  ResidentPc pc(Medium::DiskTwoFiles);
  pc::HostFolderDrive* drive = pc.machine().Get<pc::Dos>().Drive(2);
  ASSERT_NE(drive, nullptr);
  std::vector<uint64_t> syncsAtPopup;
  pc.popup = [&](ResidentPc::Popup&) { syncsAtPopup.push_back(drive->Syncs()); };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    for (int i = 0; i < kPopups; ++i) pc.HotkeyIn((300 + i * 2000) * kMs);
    pc.PressIn((300 + kPopups * 2000 + 100) * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  ASSERT_EQ(pc.Run(), "");
  ASSERT_EQ(syncsAtPopup.size(), static_cast<size_t>(kPopups));

  for (size_t i = 1; i < syncsAtPopup.size(); ++i) {
    EXPECT_LE(syncsAtPopup[i] - syncsAtPopup[i - 1], 2u) << "pop-up " << i;
  }
  // What the sidecar says, read afresh, is what the live drive says.
  auto bytes = pc.ReadHostFile(pc::HostFolderDrive::kAttributeFile);
  auto kept = pc::HostFolderDrive::ParseAttributes(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(kept, (std::map<std::string, uint8_t>{{"RP1.SWP", 0x06}}));
  EXPECT_EQ(drive->Attributes("RP1.SWP", false), 0x06);
}

}  // namespace
}  // namespace ringpick::testing
