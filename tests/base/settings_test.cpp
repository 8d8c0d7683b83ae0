#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>

namespace ringpick {
namespace {

// Every field at its byte offset in the configuration file's record.
struct FieldOffset {
  const char* name;
  size_t offset;
  size_t expected;
  size_t size;
  size_t expectedSize;
};

#define RECORD_FIELD(field, off, sz)                                                \
  FieldOffset {                                                                     \
#field, offsetof(SettingsRecord, field), off, sizeof(SettingsRecord::field), sz \
  }

void PrintTo(const FieldOffset& f, std::ostream* os) {
  *os << f.name;
}

class SettingsRecordLayout : public testing::TestWithParam<FieldOffset> {};

TEST_P(SettingsRecordLayout, FieldSitsAtItsFileOffset) {
  const FieldOffset& f = GetParam();
  EXPECT_EQ(f.offset, f.expected);
  EXPECT_EQ(f.size, f.expectedSize);
}

INSTANTIATE_TEST_SUITE_P(
    AllFields, SettingsRecordLayout,
    testing::Values(RECORD_FIELD(port, 0, 2), RECORD_FIELD(baud, 2, 2), RECORD_FIELD(parity, 4, 1),
                    RECORD_FIELD(dataBits, 5, 2), RECORD_FIELD(stopBits, 7, 2),
                    RECORD_FIELD(reserved, 9, 1), RECORD_FIELD(areaCode, 10, 11),
                    RECORD_FIELD(prefixA, 21, 11), RECORD_FIELD(prefixB, 32, 11),
                    RECORD_FIELD(prefixC, 43, 11), RECORD_FIELD(hotkey, 54, 2),
                    RECORD_FIELD(helpPromptsOn, 56, 1), RECORD_FIELD(audioSignalsOn, 57, 1),
                    RECORD_FIELD(waitSeconds, 58, 1), RECORD_FIELD(frameColor, 59, 1),
                    RECORD_FIELD(frameMono, 60, 1), RECORD_FIELD(textColor, 61, 1),
                    RECORD_FIELD(textMono, 62, 1), RECORD_FIELD(helpColor, 63, 1),
                    RECORD_FIELD(helpMono, 64, 1), RECORD_FIELD(fieldColor, 65, 1),
                    RECORD_FIELD(fieldMono, 66, 1)),
    [](const testing::TestParamInfo<FieldOffset>& info) { return std::string(info.param.name); });

#undef RECORD_FIELD

// A record image as the configuration file holds it decodes field by field.
TEST(SettingsRecordBytes, FileImageDecodesLittleEndian) {
  uint8_t image[67] = {};
  image[0] = 3;                      // port 3
  image[2] = 0x80, image[3] = 0x25;  // 9600 baud
  image[4] = 'E';
  image[5] = 7;
  image[7] = 2;
  image[10] = 3, image[11] = '4', image[12] = '0', image[13] = '4';
  image[21] = 1, image[22] = '9';
  image[54] = 0x20, image[55] = 0x08;  // Alt+D: scan code first
  image[58] = 45;
  image[66] = 0x70;

  SettingsRecord r;
  std::memcpy(&r, image, sizeof image);

  EXPECT_EQ(r.port, 3);
  EXPECT_EQ(r.baud, 9600);
  EXPECT_EQ(r.parity, 'E');
  EXPECT_EQ(r.dataBits, 7);
  EXPECT_EQ(r.stopBits, 2);
  EXPECT_EQ(r.areaCode, "404");
  EXPECT_EQ(r.prefixA, "9");
  EXPECT_EQ(r.hotkey, 0x0820);
  EXPECT_EQ(r.waitSeconds, 45);
  EXPECT_EQ(r.fieldMono, 0x70);
}

TEST(DialerSettingsLayout, StoredHalfIsTheFirst67Bytes) {
  DialerSettings s{};
  EXPECT_EQ(static_cast<void*>(&s.Stored()), static_cast<void*>(&s));
  EXPECT_GE(sizeof(DialerSettings), sizeof(SettingsRecord) + 1 + 4 + 1 + 1 + 256 + 1);
}

class SetDefaultSettingsTest : public testing::Test {
 protected:
  // Settings as the program image holds them before start-up: all bytes set,
  // so a field the defaults miss shows.
  SetDefaultSettingsTest() {
    std::memset(static_cast<void*>(&settings), 0xA5, sizeof settings);
    settings.defaultsSet = 0;
  }
  DialerSettings settings;
};

TEST_F(SetDefaultSettingsTest, FillsEveryStoredFieldWithItsDefault) {
  SetDefaultSettings(settings);

  const SettingsRecord& s = settings.Stored();
  EXPECT_EQ(s.port, 1);
  EXPECT_EQ(s.baud, 1200);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(s.reserved, 1);
  EXPECT_TRUE(s.areaCode.Empty());
  EXPECT_TRUE(s.prefixA.Empty());
  EXPECT_TRUE(s.prefixB.Empty());
  EXPECT_TRUE(s.prefixC.Empty());
  EXPECT_EQ(s.hotkey, 3104);
  EXPECT_EQ(s.helpPromptsOn, 1);
  EXPECT_EQ(s.audioSignalsOn, 1);
  EXPECT_EQ(s.waitSeconds, 60);
  EXPECT_EQ(s.frameColor, 0x1E);
  EXPECT_EQ(s.frameMono, 0x0F);
  EXPECT_EQ(s.textColor, 0x1F);
  EXPECT_EQ(s.textMono, 0x0F);
  EXPECT_EQ(s.helpColor, 0x4E);
  EXPECT_EQ(s.helpMono, 0x0F);
  EXPECT_EQ(s.fieldColor, 0x71);
  EXPECT_EQ(s.fieldMono, 0x07);
  EXPECT_EQ(settings.defaultsSet, 1);
}

// The string fields' unused character bytes are cleared too, so the record's
// whole byte image is defined.
TEST_F(SetDefaultSettingsTest, ClearsTheWholeStoredImageFirst) {
  SetDefaultSettings(settings);

  const auto* bytes = reinterpret_cast<const uint8_t*>(&settings.Stored());
  for (size_t i = 10; i < 54; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(SetDefaultSettingsTest, LeavesTheWorkingHalfAlone) {
  settings.portOverride = 3;
  settings.waitPeriod = 25;
  settings.showHelp = 0;
  settings.quiet = 1;
  settings.directoryPath = "C:\\RPICK.DIR";

  SetDefaultSettings(settings);

  EXPECT_EQ(settings.portOverride, 3);
  EXPECT_EQ(settings.waitPeriod, 25);
  EXPECT_EQ(settings.showHelp, 0);
  EXPECT_EQ(settings.quiet, 1);
  EXPECT_EQ(settings.directoryPath, "C:\\RPICK.DIR");
}

TEST_F(SetDefaultSettingsTest, SecondCallKeepsWhatTheCommandLineChanged) {
  SetDefaultSettings(settings);
  settings.port = 2;
  settings.areaCode = "404";
  settings.hotkey = 0x083B;
  settings.waitSeconds = 20;

  SetDefaultSettings(settings);

  EXPECT_EQ(settings.port, 2);
  EXPECT_EQ(settings.areaCode, "404");
  EXPECT_EQ(settings.hotkey, 0x083B);
  EXPECT_EQ(settings.waitSeconds, 20);
}

TEST(LeInt32, KeepsNegativeValues) {
  DialerSettings s{};
  s.waitPeriod = -1;
  EXPECT_EQ(s.waitPeriod, -1);
  EXPECT_EQ(s.waitPeriod.raw.bytes[3], 0xFF);
}

}  // namespace
}  // namespace ringpick
