// The image goes out to each medium and comes back byte for byte, the
// interrupted program's memory and EMS mapping are as it left them, and the
// medium holds exactly the image.
#include <gtest/gtest.h>

#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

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

}  // namespace
}  // namespace ringpick::testing
