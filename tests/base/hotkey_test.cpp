#include "base/hotkey.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ringpick {
namespace {

struct HotkeyCase {
  const char* name;
  const char* text;
  HotkeyCode expected;
};

void PrintTo(const HotkeyCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseHotkeyTest : public testing::TestWithParam<HotkeyCase> {};

TEST_P(ParseHotkeyTest, GivesTheCode) {
  EXPECT_EQ(ParseHotkey(GetParam().text), GetParam().expected)
      << "key text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(WorkedResults, ParseHotkeyTest,
                         testing::Values(HotkeyCase{"AltD", "altd", 0x0820},
                                         HotkeyCase{"CtrlAltDefault", "CtrlAltD", 0x0C20},
                                         HotkeyCase{"AltDashF1", "alt-f1", 0x083B},
                                         HotkeyCase{"AltF1InBrackets", "<alt>-<f1>", 0x083B},
                                         HotkeyCase{"AltF1InBracketsNoDash", "<ALT><F1>", 0x083B},
                                         HotkeyCase{"CtrlF10", "ctrl-f10", 0x0444},
                                         HotkeyCase{"BothShiftsQ", "LeftShiftRightShiftQ", 0x0310},
                                         HotkeyCase{"AltAlone", "alt", 0x0800},
                                         HotkeyCase{"PlainD", "d", 0x0020}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParseHotkeyTest,
    testing::Values(
        HotkeyCase{"CtrlAltOrder", "ctrlaltd", 0x0C20},
        HotkeyCase{"AltCtrlOrder", "altctrld", 0x0C20},
        // The first ALT is removed, the second stays in the key name.
        HotkeyCase{"RepeatedWordCountsOnce", "altalt", 0x0800},
        HotkeyCase{"RepeatedWordWithKey", "altaltd", 0x0800},
        HotkeyCase{"FunctionKeyAnyFirstChar", "x5", 0x003F}, HotkeyCase{"F5", "f5", 0x003F},
        HotkeyCase{"F9", "F9", 0x0043}, HotkeyCase{"F2", "ctrlf2", 0x043C},
        HotkeyCase{"F11IsF1", "f11", 0x003B}, HotkeyCase{"F12IsF1", "f12", 0x003B},
        HotkeyCase{"F1", "F1", 0x003B}, HotkeyCase{"EscNamesNoKey", "esc", 0x0000},
        HotkeyCase{"DelNamesNoKey", "altdel", 0x0800},
        HotkeyCase{"PlusStaysInName", "alt+d", 0x0800}, HotkeyCase{"EmptyText", "", 0x0000},
        HotkeyCase{"OnlyPunctuationRemoved", "alt-<>", 0x0800},
        HotkeyCase{"SingleUnknownChar", "alt;", 0x0800}, HotkeyCase{"Digit1", "1", 0x0002},
        HotkeyCase{"Digit0", "0", 0x000B}, HotkeyCase{"LetterP", "p", 0x0019},
        HotkeyCase{"LetterL", "l", 0x0026}, HotkeyCase{"LetterA", "a", 0x001E},
        HotkeyCase{"LetterZ", "z", 0x002C}, HotkeyCase{"LetterM", "m", 0x0032},
        HotkeyCase{"RightShiftOnly", "rightshift-m", 0x0132},
        HotkeyCase{"LeftShiftMixedCase", "LeftSHIFTz", 0x022C},
        // The mask is taken from the whole text before any word is removed.
        HotkeyCase{"WordFormedByRemoval", "CALTTRLD", 0x0820}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ringpick
