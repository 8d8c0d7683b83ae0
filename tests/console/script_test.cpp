#include "console/script.h"

#include <gtest/gtest.h>

namespace pc::console {
namespace {

struct StepCase {
  const char* name;
  const char* line;
  StepKind kind;
  std::string text;
  Micros timeoutUs = 0;
  int row = 0;
};

class ScriptStepParse : public ::testing::TestWithParam<StepCase> {};

TEST_P(ScriptStepParse, ReadsCommandAndText) {
  const auto& c = GetParam();
  auto script = ParseScript(c.line);
  ASSERT_TRUE(script.ok()) << script.error;
  ASSERT_EQ(script.steps.size(), 1u);
  const auto& step = script.steps[0];
  EXPECT_EQ(step.kind, c.kind);
  EXPECT_EQ(step.text, c.text);
  EXPECT_EQ(step.timeoutUs, c.timeoutUs);
  EXPECT_EQ(step.row, c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptStepParse,
    ::testing::Values(
        StepCase{"TypeKeepsEverythingAfterOneBlank", "type  dir /w  ", StepKind::Type, " dir /w  "},
        StepCase{"TypeEscapes", R"(type a\rb\ec\td\\e\x41)", StepKind::Type,
                 "a\rb\x1B"
                 "c\td\\eA"},
        StepCase{"TypeHashIsNoComment", "type # not a comment", StepKind::Type, "# not a comment"},
        StepCase{"TypeQuoteIsLiteral", R"(type say "hi")", StepKind::Type, "say \"hi\""},
        StepCase{"UntilDefaultLimit", R"(until "C:\\>")", StepKind::Until, "C:\\>",
                 30000 * kMicrosPerMs},
        StepCase{"UntilWithLimit", R"(until "READY" 500)", StepKind::Until, "READY",
                 500 * kMicrosPerMs},
        StepCase{"UnquotedWordIsLiteral", R"(until C:\>)", StepKind::Until, "C:\\>",
                 30000 * kMicrosPerMs},
        StepCase{"QuotedEscapedQuote", R"(expect "say \"hi\"")", StepKind::Expect, "say \"hi\""},
        StepCase{"Utf8StandsForCodePage437", "expect \"\u2554\u2550\u25A0\"", StepKind::Expect,
                 "\xC9\xCD\xFE"},
        StepCase{"HexEscapeInQuotes", R"(absent "\xFE")", StepKind::Absent, "\xFE"},
        StepCase{"ExpectRow", R"(expect-row 3 "Volume in drive C")", StepKind::ExpectRow,
                 "Volume in drive C", 0, 3},
        StepCase{"Wait", "wait 250", StepKind::Wait, "", 250 * kMicrosPerMs},
        StepCase{"IndentedScreen", "   screen", StepKind::Screen, ""},
        StepCase{"Quit", "quit", StepKind::Quit, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ComboCase {
  const char* name;
  const char* text;
  KeyCombo combo;
};

class KeyComboParse : public ::testing::TestWithParam<ComboCase> {};

TEST_P(KeyComboParse, ReadsModifiersAndName) {
  std::string error;
  auto combo = ParseKeyCombo(GetParam().text, &error);
  ASSERT_TRUE(combo.has_value()) << error;
  EXPECT_EQ(*combo, GetParam().combo);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyComboParse,
    ::testing::Values(ComboCase{"Plain", "f2", {"f2", 0}},
                      ComboCase{"CtrlAltLetter", "ctrl+alt+d", {"d", kComboCtrl | kComboAlt}},
                      ComboCase{"UpperCaseWords", "Ctrl+F10", {"f10", kComboCtrl}},
                      ComboCase{"ShiftIsLeftShift", "shift+tab", {"tab", kComboLeftShift}},
                      ComboCase{"RightShift", "rshift+f1", {"f1", kComboRightShift}},
                      ComboCase{"AltDigit", "alt+1", {"1", kComboAlt}},
                      ComboCase{"Punctuation", "ctrl+]", {"]", kComboCtrl}},
                      ComboCase{"PlusAsKey", "ctrl++", {"+", kComboCtrl}},
                      ComboCase{"EditingKey", "pgdn", {"pgdn", 0}},
                      ComboCase{"CtrlBreak", "ctrl+scrolllock", {"scrolllock", kComboCtrl}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptParse, KeyTakesSeveralCombos) {
  auto script = ParseScript("key ctrl+alt+d down esc");
  ASSERT_TRUE(script.ok()) << script.error;
  ASSERT_EQ(script.steps[0].keys.size(), 3u);
  EXPECT_EQ(script.steps[0].keys[2], (KeyCombo{"esc", 0}));
}

TEST(ScriptParse, CommentsAndBlankLinesKeepLineNumbers) {
  auto script = ParseScript("# boot\n\n  # indented comment\r\nwait 10\r\nscreen\n");
  ASSERT_TRUE(script.ok());
  ASSERT_EQ(script.steps.size(), 2u);
  EXPECT_EQ(script.steps[0].line, 4);
  EXPECT_EQ(script.steps[1].line, 5);
  EXPECT_EQ(script.steps[1].source, "screen");
}

TEST(ScriptParse, AttrTakesThreeNumbers) {
  auto script = ParseScript("attr 2 10 4");
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(script.steps[0].row, 2);
  EXPECT_EQ(script.steps[0].column, 10);
  EXPECT_EQ(script.steps[0].count, 4);
}

struct BadLineCase {
  const char* name;
  const char* script;
  int line;
  const char* says = "";  // a part of the error, where it matters
};

class BadScript : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadScript, NamesTheLine) {
  auto script = ParseScript(GetParam().script);
  EXPECT_FALSE(script.ok());
  EXPECT_EQ(script.errorLine, GetParam().line) << script.error;
  EXPECT_NE(script.error.find(GetParam().says), std::string::npos) << script.error;
  EXPECT_TRUE(script.steps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadScript,
    ::testing::Values(
        BadLineCase{"UnknownCommand", "wait 1\nfrobnicate", 2},
        BadLineCase{"UnknownEscape", R"(type \q)", 1},
        BadLineCase{"ShortHexEscape", R"(type \x4)", 1},
        BadLineCase{"NoClosingQuote", "# c\nexpect \"abc", 2},
        BadLineCase{"EmptyQuote", "expect \"\"", 1}, BadLineCase{"TypeWithoutText", "type", 1},
        BadLineCase{"WaitWithoutNumber", "wait soon", 1, "wait needs virtual milliseconds"},
        BadLineCase{"WaitFarTooLong", "wait 99999999999999999999", 1,
                    "wait: 99999999999999999999 is too large"},
        BadLineCase{"WaitJustTooLong", "wait 100000001", 1,
                    "at most 100000000 virtual milliseconds"},
        BadLineCase{"UntilBadLimit", "until \"x\" -5", 1, "the limit must be virtual milliseconds"},
        BadLineCase{"UntilLimitTooLong", "until \"x\" 123456789012", 1,
                    "until: 123456789012 is too large"},
        BadLineCase{"ExtraWords", "screen now", 1},
        BadLineCase{"ExpectTwoWords", "expect two words", 1},
        BadLineCase{"RowZero", "expect-row 0 \"x\"", 1},
        BadLineCase{"AttrMissingCount", "attr 1 1", 1},
        BadLineCase{"UnknownKey", "key ctrl+banana", 1},
        BadLineCase{"UnknownModifier", "key hyper+a", 1},
        BadLineCase{"NoCodePage437Glyph", "expect \"\u20AC\"", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Resolves every key to one made-up byte per key stroke; ? has no key.
class CountingKeys : public KeyResolver {
 public:
  std::optional<std::vector<uint8_t>> Combo(const KeyCombo& combo) const override {
    return std::vector<uint8_t>{static_cast<uint8_t>(combo.name[0]), combo.modifiers};
  }
  std::optional<std::vector<uint8_t>> Char(uint8_t c) const override {
    if (c == '?') return std::nullopt;
    return std::vector<uint8_t>{c};
  }
};

TEST(ScriptResolve, JoinsTheScanCodesOfEveryKeyStroke) {
  auto script = ParseScript("type ab\nkey ctrl+x f1");
  ASSERT_TRUE(ResolveKeys(script, CountingKeys{}));
  EXPECT_EQ(script.steps[0].scanCodes, (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(script.steps[1].scanCodes, (std::vector<uint8_t>{'x', kComboCtrl, 'f', 0}));
  // One stroke a character or key, each ending where its codes end.
  EXPECT_EQ(script.steps[0].strokeEnds, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(script.steps[1].strokeEnds, (std::vector<size_t>{2, 4}));
}

TEST(ScriptResolve, ACharacterWithoutAKeyIsABadScript) {
  auto script = ParseScript("wait 1\ntype why?");
  EXPECT_FALSE(ResolveKeys(script, CountingKeys{}));
  EXPECT_EQ(script.errorLine, 2);
  EXPECT_NE(script.error.find("\\x3F"), std::string::npos) << script.error;
}

}  // namespace
}  // namespace pc::console
