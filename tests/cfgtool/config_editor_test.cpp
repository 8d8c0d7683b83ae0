#include "cfgtool/config_editor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ringpick::cfg {
namespace {

std::string Line(const RecordBytes& r, std::string_view field) {
  for (const auto& l : DescribeRecord(r)) {
    if (l.starts_with(std::string(field) + "=")) return l;
  }
  return "";
}

TEST(ConfigEditorTest, DefaultRecordIsWhatAnInstallationWithoutOptionsUses) {
  RecordBytes r = DefaultRecord();
  EXPECT_EQ(Line(r, "port"), "port=1");
  EXPECT_EQ(Line(r, "baud"), "baud=1200");
  EXPECT_EQ(Line(r, "parity"), "parity=N");
  EXPECT_EQ(Line(r, "hotkey"), "hotkey=0x0C20 (ctrl-alt-d)");
  EXPECT_EQ(Line(r, "waitSeconds"), "waitSeconds=60");
  EXPECT_EQ(Line(r, "frameColor"), "frameColor=0x1E");
  EXPECT_EQ(DescribeRecord(r).size(), FieldNames().size());
}

TEST(ConfigEditorTest, FieldsLandAtTheirRecordOffsets) {
  RecordBytes r = DefaultRecord();
  ASSERT_EQ(SetField(r, "port=3"), std::nullopt);
  ASSERT_EQ(SetField(r, "baud=0x0960"), std::nullopt);
  ASSERT_EQ(SetField(r, "areaCode=404"), std::nullopt);
  ASSERT_EQ(SetField(r, "hotkey=ctrl-f10"), std::nullopt);
  ASSERT_EQ(SetField(r, "helpPromptsOn=off"), std::nullopt);
  ASSERT_EQ(SetField(r, "fieldMono=112"), std::nullopt);

  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[2] | (r[3] << 8), 2400);
  EXPECT_EQ(r[10], 3);
  EXPECT_EQ(std::string(r.begin() + 11, r.begin() + 14), "404");
  EXPECT_EQ(r[54], 0x44);  // scan code of F10
  EXPECT_EQ(r[55], 0x04);  // Ctrl
  EXPECT_EQ(r[56], 0);
  EXPECT_EQ(r[66], 112);
}

TEST(ConfigEditorTest, ShorterTextLeavesNoTailOfTheLongerOne) {
  RecordBytes r = DefaultRecord();
  ASSERT_EQ(SetField(r, "prefixA=9876543210"), std::nullopt);
  ASSERT_EQ(SetField(r, "prefixA=9"), std::nullopt);
  EXPECT_EQ(Line(r, "prefixA"), "prefixA=9");
  EXPECT_TRUE(std::all_of(r.begin() + 23, r.begin() + 32, [](uint8_t b) { return b == 0; }));
}

struct BadValue {
  const char* name;
  const char* assignment;
  const char* messagePart;
};

class ConfigEditorRefusesTest : public ::testing::TestWithParam<BadValue> {};

TEST_P(ConfigEditorRefusesTest, WithAClearMessageAndTheRecordUnchanged) {
  RecordBytes r = DefaultRecord();
  RecordBytes before = r;
  auto error = SetField(r, GetParam().assignment);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(GetParam().messagePart), std::string::npos) << *error;
  EXPECT_EQ(r, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigEditorRefusesTest,
    ::testing::Values(BadValue{"PortFive", "port=5", "out of range (COM1 to COM4"},
                      BadValue{"PortZero", "port=0", "out of range"},
                      BadValue{"ParityX", "parity=X", "not a parity letter"},
                      BadValue{"DataBitsNine", "dataBits=9", "5 to 8"},
                      BadValue{"StopBitsThree", "stopBits=3", "1 or 2"},
                      BadValue{"BaudZero", "baud=0", "out of range"},
                      BadValue{"AttributeTooBig", "textColor=256", "0 to 255"},
                      BadValue{"WaitTooShort", "waitSeconds=9", "10 to 255"},
                      BadValue{"HotkeyWithoutKey", "hotkey=alt", "names no key"},
                      BadValue{"HotkeyDel", "hotkey=ctrl-del", "names no key"},
                      // RingPick itself reads these as F1, F1 and F5.
                      BadValue{"HotkeyF11", "hotkey=ctrl-f11", "\"ctrl-f11\" names no key"},
                      BadValue{"HotkeyF12", "hotkey=altf12", "names no key"},
                      BadValue{"HotkeyFunctionKeyByDigitOnly", "hotkey=x5", "names no key"},
                      BadValue{"HotkeyRepeatedWord", "hotkey=altaltd", "names no key"},
                      BadValue{"TextTooLong", "areaCode=12345678901", "longer than 10"},
                      BadValue{"NotANumber", "baud=fast", "is not a number"},
                      BadValue{"UnknownField", "colour=1",
                               "unknown field \"colour\" (ringpick-cfg --fields lists them)"},
                      BadValue{"NoEquals", "port", "expected FIELD=VALUE"}),
    [](const auto& info) { return std::string(info.param.name); });

// --fields gives each field's values in the words a refused value is told
// them, so the two cannot drift apart.
TEST(ConfigEditorTest, FieldHelpNamesTheRangeARefusalNames) {
  const std::pair<std::string, std::string> outOfRange[] = {
      {"port", "9"},       {"baud", "0"},        {"dataBits", "4"},    {"stopBits", "3"},
      {"reserved", "256"}, {"waitSeconds", "9"}, {"fieldMono", "300"}, {"hotkey", "70000"}};
  const auto help = FieldHelp();
  ASSERT_EQ(help.size(), FieldNames().size());
  for (const auto& pair : outOfRange) {
    const std::string& field = pair.first;  // a plain name: a lambda below captures it
    const std::string& value = pair.second;
    RecordBytes r = DefaultRecord();
    const auto error = SetField(r, field + "=" + value);
    ASSERT_TRUE(error.has_value()) << field;
    const std::string range = error->substr(error->find(" ("));
    auto line = std::find_if(help.begin(), help.end(),
                             [&](const std::string& l) { return l.starts_with(field + " "); });
    ASSERT_NE(line, help.end()) << field;
    EXPECT_TRUE(line->ends_with(range)) << *line << " / " << *error;
    // Something is said between the name and the range.
    EXPECT_GT(line->size(), 16 + range.size() + 8) << *line;
  }
}

struct GoodHotkey {
  const char* name;
  const char* text;
  HotkeyCode code;
};

class ConfigEditorHotkeyTest : public ::testing::TestWithParam<GoodHotkey> {};

TEST_P(ConfigEditorHotkeyTest, StoresTheKeyNamed) {
  RecordBytes r = DefaultRecord();
  ASSERT_EQ(SetField(r, std::string("hotkey=") + GetParam().text), std::nullopt);
  EXPECT_EQ(r[54] | (r[55] << 8), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigEditorHotkeyTest,
                         ::testing::Values(GoodHotkey{"CtrlF10", "ctrl-f10", 0x0444},
                                           GoodHotkey{"F1InBrackets", "<Alt><F1>", 0x083B},
                                           GoodHotkey{"WordsInAnyOrder", "AltCtrlD", 0x0C20},
                                           GoodHotkey{"Digit", "rightshift-7", 0x0108},
                                           GoodHotkey{"Number", "0x0C20", 0x0C20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigEditorTest, HotkeyTextReadsBackToTheSameCode) {
  for (HotkeyCode code : {HotkeyCode{0x0C20}, HotkeyCode{0x083B}, HotkeyCode{0x0444},
                          HotkeyCode{0x0310}, HotkeyCode{0x0020}}) {
    EXPECT_EQ(ParseHotkey(HotkeyText(code)), code) << HotkeyText(code);
  }
}

}  // namespace
}  // namespace ringpick::cfg
