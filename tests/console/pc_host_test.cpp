#include "console/pc_host.h"

#include <gtest/gtest.h>

#include <curses.h>

#include "console/key_decoder.h"
#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"
#include "pc/lines/host_serial_line.h"
#include "pc/lines/serial_ports.h"

namespace pc::console {
namespace {

using Codes = std::vector<uint8_t>;

// Terminal input all the way to the scan codes the keyboard controller gets:
// the modifier makes, the key's make and break, the modifier breaks.
struct TerminalCase {
  const char* name;
  std::vector<TermInput> inputs;
  Codes codes;
};

class TerminalToScanCodes : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalToScanCodes, GiveExactMakeAndBreakSequences) {
  KeyDecoder decoder;
  PcKeyResolver keys;
  Codes got;
  auto take = [&](const std::vector<HostKey>& pressed) {
    for (const auto& key : pressed) {
      auto codes = keys.Combo(key.combo);
      ASSERT_TRUE(codes.has_value()) << key.combo.name;
      got.insert(got.end(), codes->begin(), codes->end());
    }
  };
  for (const auto& in : GetParam().inputs) take(decoder.Feed(in));
  take(decoder.Flush());
  EXPECT_EQ(got, GetParam().codes);
}

TermInput C(uint32_t c) {
  return TermInput::Char(c);
}
TermInput K(uint32_t code) {
  return TermInput::Code(code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalToScanCodes,
    ::testing::Values(
        TerminalCase{"Letter", {C('d')}, {0x20, 0xA0}},
        TerminalCase{"CapitalWithLeftShift", {C('D')}, {0x2A, 0x20, 0xA0, 0xAA}},
        TerminalCase{"ShiftedDigitRow", {C('!')}, {0x2A, 0x02, 0x82, 0xAA}},
        TerminalCase{"CtrlLetter", {C(0x03)}, {0x1D, 0x2E, 0xAE, 0x9D}},
        TerminalCase{"AltDigit", {C(0x1B), C('1')}, {0x38, 0x02, 0x82, 0xB8}},
        TerminalCase{"CtrlAltLetter", {C(0x1B), C(0x04)}, {0x1D, 0x38, 0x20, 0xA0, 0xB8, 0x9D}},
        TerminalCase{"Esc", {C(0x1B)}, {0x01, 0x81}},
        TerminalCase{"Enter", {C('\r')}, {0x1C, 0x9C}},
        TerminalCase{"ShiftF2", {K(KEY_F(14))}, {0x2A, 0x3C, 0xBC, 0xAA}},
        TerminalCase{"CtrlF10", {K(KEY_F(34))}, {0x1D, 0x44, 0xC4, 0x9D}},
        TerminalCase{"ArrowIsExtended", {K(KEY_DOWN)}, {0xE0, 0x50, 0xE0, 0xD0}},
        TerminalCase{"CtrlRightFromRawSequence",
                     {C(0x1B), C('['), C('1'), C(';'), C('5'), C('C')},
                     {0x1D, 0xE0, 0x4D, 0xE0, 0xCD, 0x9D}},
        TerminalCase{"ShiftTab", {K(KEY_BTAB)}, {0x2A, 0x0F, 0x8F, 0xAA}},
        TerminalCase{"CtrlBreakThroughThePrefix", {C(0x1D), C('b')}, {0x1D, 0x46, 0xC6, 0x9D}},
        TerminalCase{"RightShiftF1ThroughThePrefix",
                     {C(0x1D), C('s'), K(KEY_F(1))},
                     {0x36, 0x3B, 0xBB, 0xB6}},
        TerminalCase{"CsiUCtrlAltLetter",
                     {C(0x1B), C('['), C('1'), C('0'), C('0'), C(';'), C('7'), C('u')},
                     {0x1D, 0x38, 0x20, 0xA0, 0xB8, 0x9D}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcKeyResolver, TypedControlCharactersAreCtrlLetters) {
  PcKeyResolver keys;
  EXPECT_EQ(keys.Char(0x03), (Codes{0x1D, 0x2E, 0xAE, 0x9D}));  // Ctrl+C
  EXPECT_EQ(keys.Char('\t'), (Codes{0x0F, 0x8F}));
  EXPECT_EQ(keys.Char('\x1B'), (Codes{0x01, 0x81}));
  EXPECT_FALSE(keys.Char(0xE9).has_value());  // no key types it on a US keyboard
}

TEST(PcKeyResolver, RightShiftIsItsOwnKey) {
  PcKeyResolver keys;
  EXPECT_EQ(keys.Combo(KeyCombo{"f1", kComboRightShift}), (Codes{0x36, 0x3B, 0xBB, 0xB6}));
}

// The path of a pty line goes to the status line: stderr, where it is also
// printed, is hidden behind the screen. A device line is named too, as the
// web page names it.
TEST(HostLinesNote, NamesEachHostLineByItsPort) {
  MachineConfig config;
  config.com = {"modem", "none", "pty", "none"};
  auto machine = pc::console::BuildRingPickPc(config);
  auto* pty = dynamic_cast<HostSerialLine*>(machine->Get<SerialPorts>().LineOf(3));
  ASSERT_NE(pty, nullptr);
  EXPECT_EQ(HostLinesNote(*machine), "COM3 pty " + pty->path());

  config.com = {"none", pty->path(), "none", "none"};
  EXPECT_EQ(HostLinesNote(*pc::console::BuildRingPickPc(config)), "COM2 " + pty->path());

  config.com = {"modem", "none", "none", "none"};
  EXPECT_EQ(HostLinesNote(*pc::console::BuildRingPickPc(config)), "");
}

}  // namespace
}  // namespace pc::console
