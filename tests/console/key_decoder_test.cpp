#include "console/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace pc::console {

void PrintTo(const KeyCombo& combo, std::ostream* os) {
  *os << int(combo.modifiers) << "+" << combo.name;
}

namespace {

struct DecodeCase {
  const char* name;
  std::vector<TermInput> inputs;
  std::vector<KeyCombo> keys;
};

TermInput C(uint32_t c) {
  return TermInput::Char(c);
}
TermInput K(uint32_t code) {
  return TermInput::Code(code);
}

// ESC [ and `body`, as the terminal sends it.
std::vector<TermInput> Csi(std::string_view body) {
  std::vector<TermInput> in = {C(0x1B), C('[')};
  for (char c : body) in.push_back(C(static_cast<uint8_t>(c)));
  return in;
}

std::vector<TermInput> Concat(std::initializer_list<std::vector<TermInput>> parts) {
  std::vector<TermInput> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class KeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoding, TurnsTerminalInputIntoCombos) {
  KeyDecoder decoder;
  decoder.AddNamedKey(600, "kUP5");
  decoder.AddNamedKey(601, "kRIT3");
  decoder.AddNamedKey(602, "kDC6");
  std::vector<KeyCombo> got;
  for (const auto& in : GetParam().inputs) {
    for (const auto& key : decoder.Feed(in)) got.push_back(key.combo);
  }
  for (const auto& key : decoder.Flush()) got.push_back(key.combo);
  EXPECT_EQ(got, GetParam().keys);
}

constexpr uint8_t kShift = kComboLeftShift;
constexpr uint8_t kCtrl = kComboCtrl;
constexpr uint8_t kAlt = kComboAlt;
constexpr uint8_t kRShift = kComboRightShift;

INSTANTIATE_TEST_SUITE_P(
    Table, KeyDecoding,
    ::testing::Values(
        DecodeCase{"Letter", {C('a')}, {{"a", 0}}},
        DecodeCase{"CapitalStaysACharacter", {C('A')}, {{"A", 0}}},
        DecodeCase{"CtrlLetter", {C(0x04)}, {{"d", kCtrl}}},
        DecodeCase{"EnterTabBackspace",
                   {C('\r'), C('\t'), C(0x7F)},
                   {{"enter", 0}, {"tab", 0}, {"backspace", 0}}},
        DecodeCase{"LoneEscAfterTimeout", {C(0x1B)}, {{"esc", 0}}},
        DecodeCase{"AltLetter", {C(0x1B), C('x')}, {{"x", kAlt}}},
        DecodeCase{"AltDigit", {C(0x1B), C('1')}, {{"1", kAlt}}},
        DecodeCase{"CtrlAltLetter", {C(0x1B), C(0x04)}, {{"d", kCtrl | kAlt}}},
        DecodeCase{"AltWithDecodedKey", {C(0x1B), K(KEY_F(2))}, {{"f2", kAlt}}},
        DecodeCase{"FunctionKeyBanks",
                   {K(KEY_F(1)), K(KEY_F(14)), K(KEY_F(34)), K(KEY_F(49))},
                   {{"f1", 0}, {"f2", kShift}, {"f10", kCtrl}, {"f1", kAlt}}},
        DecodeCase{"ShiftedCursorKeys",
                   {K(KEY_SR), K(KEY_SLEFT), K(KEY_BTAB)},
                   {{"up", kShift}, {"left", kShift}, {"tab", kShift}}},
        DecodeCase{"EditingKeys",
                   {K(KEY_IC), K(KEY_DC), K(KEY_PPAGE), K(KEY_NPAGE)},
                   {{"ins", 0}, {"del", 0}, {"pgup", 0}, {"pgdn", 0}}},
        DecodeCase{"TerminfoExtendedNames",
                   {K(600), K(601), K(602)},
                   {{"up", kCtrl}, {"right", kAlt}, {"del", kCtrl | kShift}}},
        DecodeCase{"RawCsiModifiedArrow",
                   {C(0x1B), C('['), C('1'), C(';'), C('5'), C('A')},
                   {{"up", kCtrl}}},
        DecodeCase{"RawCsiTildeKey",
                   {C(0x1B), C('['), C('2'), C('4'), C(';'), C('3'), C('~')},
                   {{"f12", kAlt}}},
        DecodeCase{"RawSs3FunctionKey", {C(0x1B), C('O'), C('Q')}, {{"f2", 0}}},
        DecodeCase{"AltOpenBracketAfterTimeout", {C(0x1B), C('[')}, {{"[", kAlt}}},
        DecodeCase{"EscTwice", {C(0x1B), C(0x1B)}, {{"esc", 0}, {"esc", 0}}},
        DecodeCase{"PrefixTwiceSendsCtrlBracket", {C(0x1D), C(0x1D)}, {{"]", kCtrl}}},
        DecodeCase{"PrefixThenOtherKeyIsDropped", {C(0x1D), C('x'), C('y')}, {{"y", 0}}},
        DecodeCase{"NonAsciiHasNoKey", {C(0xE9)}, {}},
        DecodeCase{"AltShiftF3IsTheLastBank", {K(KEY_F(63))}, {{"f3", kAlt | kShift}}},
        // CSI u: ESC [ code ; modifiers u.
        DecodeCase{"CsiUCtrlAltLetter", Csi("100;7u"), {{"d", kCtrl | kAlt}}},
        DecodeCase{"CsiUPlainLetter", Csi("97u"), {{"a", 0}}},
        DecodeCase{"CsiUShiftedLetter", Csi("97;2u"), {{"a", kShift}}},
        DecodeCase{"CsiUCtrlDigit", Csi("49;5u"), {{"1", kCtrl}}},
        DecodeCase{"CsiUPunctuation", Csi("47;3u"), {{"/", kAlt}}},
        DecodeCase{"CsiUEnterTabEscBackspace",
                   Concat({Csi("13;5u"), Csi("9;5u"), Csi("27u"), Csi("127;3u")}),
                   {{"enter", kCtrl}, {"tab", kCtrl}, {"esc", 0}, {"backspace", kAlt}}},
        DecodeCase{"CsiUSpace", Csi("32;5u"), {{" ", kCtrl}}},
        DecodeCase{"CsiUKeypadKeys",
                   Concat({Csi("57399u"), Csi("57414u"), Csi("57419;5u"), Csi("57413u")}),
                   {{"0", 0}, {"enter", 0}, {"up", kCtrl}, {"+", 0}}},
        DecodeCase{"CsiUScrollLock", Csi("57359;5u"), {{"scrolllock", kCtrl}}},
        DecodeCase{
            "CsiUReleaseIsIgnored", Concat({Csi("100;5:1u"), Csi("100;5:3u")}), {{"d", kCtrl}}},
        DecodeCase{"CsiUModifierKeyAloneIsIgnored", Csi("57441;2u"), {}},
        DecodeCase{"CsiUWithLockBitsKeepsTheModifiers", Csi("100;71u"), {{"d", kCtrl | kAlt}}},
        DecodeCase{"CsiUFunctionKeysKeepTheirForms",
                   Concat({Csi("1;5P"), Csi("15;2~"), Csi("3;3:1~")}),
                   {{"f1", kCtrl}, {"f5", kShift}, {"del", kAlt}}},
        // xterm's modifyOtherKeys: ESC [ 27 ; modifiers ; code ~.
        DecodeCase{"ModifyOtherKeysCtrlAltLetter", Csi("27;7;100~"), {{"d", kCtrl | kAlt}}},
        DecodeCase{"ModifyOtherKeysCtrlShiftCapital", Csi("27;6;68~"), {{"D", kCtrl | kShift}}},
        DecodeCase{"ModifyOtherKeysCtrlEnter", Csi("27;5;13~"), {{"enter", kCtrl}}},
        DecodeCase{"ModifyOtherKeysCtrlDigit", Csi("27;5;50~"), {{"2", kCtrl}}},
        DecodeCase{"ModifyOtherKeysUnknownCodeIsDropped", Csi("27;5;9999~"), {}},
        // The prefix, however Ctrl+] arrives.
        DecodeCase{"PrefixBIsCtrlBreak", {C(0x1D), C('b')}, {{"scrolllock", kCtrl}}},
        DecodeCase{
            "PrefixSGivesTheNextKeyRightShift", {C(0x1D), C('s'), K(KEY_F(1))}, {{"f1", kRShift}}},
        DecodeCase{"PrefixSTurnsLeftShiftIntoRight",
                   {C(0x1D), C('s'), K(KEY_F(13)), C('x')},
                   {{"f1", kRShift}, {"x", 0}}},
        DecodeCase{"PrefixSOnACapitalNamesItsKey", {C(0x1D), C('s'), C('A')}, {{"a", kRShift}}},
        DecodeCase{"PrefixSOnAShiftedCharacter", {C(0x1D), C('s'), C('!')}, {{"1", kRShift}}},
        DecodeCase{"PrefixSKeepsCtrl",
                   Concat({{C(0x1D), C('s')}, Csi("100;5u")}),
                   {{"d", kCtrl | kRShift}}},
        DecodeCase{"CsiUCtrlBracketIsThePrefix",
                   Concat({Csi("93;5u"), Csi("98u")}),
                   {{"scrolllock", kCtrl}}},
        DecodeCase{"PrefixThenModifiedKeyCancels",
                   Concat({{C(0x1D)}, Csi("113;5u"), {C('q')}}),
                   {{"q", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, CtrlBracketThenQLeaves) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed(C(0x1D)).empty());
  EXPECT_TRUE(decoder.Pending());
  auto keys = decoder.Feed(C('q'));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].kind, HostKey::Kind::Quit);
}

}  // namespace
}  // namespace pc::console
