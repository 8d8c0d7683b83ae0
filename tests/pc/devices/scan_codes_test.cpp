#include "pc/devices/scan_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

struct StrokeCase {
  const char* name;
  const char* key;
  uint8_t modifiers;
  std::vector<uint8_t> codes;
  friend void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }
};

class KeyStrokeTest : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(KeyStrokeTest, ModifiersAroundTheKeysMakeAndBreak) {
  auto key = FindKey(GetParam().key);
  ASSERT_TRUE(key);
  EXPECT_EQ(KeyStrokeScanCodes(*key, GetParam().modifiers), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, KeyStrokeTest,
    ::testing::Values(
        StrokeCase{"Plain", "a", kModNone, {0x1E, 0x9E}},
        StrokeCase{"CtrlAltD", "d", kModCtrl | kModAlt, {0x1D, 0x38, 0x20, 0xA0, 0xB8, 0x9D}},
        StrokeCase{"RightShiftF10", "f10", kModRightShift, {0x36, 0x44, 0xC4, 0xB6}},
        StrokeCase{"ExtendedDown", "down", kModNone, {0xE0, 0x50, 0xE0, 0xD0}},
        StrokeCase{"AltOne", "1", kModAlt, {0x38, 0x02, 0x82, 0xB8}},
        StrokeCase{"Backslash", "\\", kModNone, {0x2B, 0xAB}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyNamesTest, UnknownNamesAreNotKeys) {
  EXPECT_FALSE(FindKey("ctrl"));
  EXPECT_FALSE(FindKey("A")) << "names are lower case";
  EXPECT_FALSE(FindKey(""));
}

struct CharCase {
  const char* name;
  char c;
  const char* key;  // nullptr: no key types it
  bool shift;
  friend void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }
};

class KeyForCharTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(KeyForCharTest, UsKeyboardLayout) {
  auto k = KeyForChar(GetParam().c);
  if (!GetParam().key) {
    EXPECT_FALSE(k);
    return;
  }
  ASSERT_TRUE(k);
  EXPECT_EQ(k->first.name, GetParam().key);
  EXPECT_EQ(k->second, GetParam().shift);
}

INSTANTIATE_TEST_SUITE_P(
    Chars, KeyForCharTest,
    ::testing::Values(CharCase{"Lower", 'q', "q", false}, CharCase{"Upper", 'Q', "q", true},
                      CharCase{"Digit", '7', "7", false}, CharCase{"Bang", '!', "1", true},
                      CharCase{"RightParen", ')', "0", true}, CharCase{"Pipe", '|', "\\", true},
                      CharCase{"Quote", '"', "'", true}, CharCase{"Dash", '-', "-", false},
                      CharCase{"Space", ' ', "space", false},
                      CharCase{"Return", '\r', "enter", false},
                      CharCase{"Escape", '\x1b', "esc", false},
                      CharCase{"ControlA", '\x01', nullptr, false},
                      CharCase{"HighByte", '\xFE', nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
