#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bios_fixture.h"
#include "pc/machine/errors.h"

namespace pc {
namespace {

class BiosKeyboardTest : public ::testing::Test, public BiosFixture {
 protected:
  // The key waiting as the enhanced functions and the standard ones report
  // it (none: the standard ones drop it). The enhanced peek comes first:
  // the standard check drops keys it cannot report.
  void ExpectKey(std::optional<uint16_t> standard, uint16_t enhanced) {
    Int(0x16, 0x1100);
    ASSERT_FALSE(cpu().r.ZeroFlag());
    EXPECT_EQ(cpu().r.ax, enhanced);
    Int(0x16, 0x0100);
    if (standard) {
      ASSERT_FALSE(cpu().r.ZeroFlag());
      EXPECT_EQ(cpu().r.ax, *standard);
      EXPECT_EQ(Int(0x16, 0x0000), *standard);
    } else {
      EXPECT_TRUE(cpu().r.ZeroFlag());
    }
  }
};

struct KeyCase {
  const char* name;
  const char* key;
  uint8_t modifiers;
  std::optional<uint16_t> standard;  // interrupt 16h function 00h; none: not reported
  uint16_t enhanced;                 // function 10h
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class BiosKeyCodeTest : public BiosKeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(BiosKeyCodeTest, KeyStrokeGivesTheBiosKeyCode) {
  const KeyCase& c = GetParam();
  Press(c.key, c.modifiers);
  Settle();
  ExpectKey(c.standard, c.enhanced);
  EXPECT_EQ(data().shiftFlags & 0x0F, 0) << "every modifier was released";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BiosKeyCodeTest,
    ::testing::Values(KeyCase{"Letter", "a", kModNone, 0x1E61, 0x1E61},
                      KeyCase{"ShiftedLetter", "a", kModLeftShift, 0x1E41, 0x1E41},
                      KeyCase{"RightShiftedDigit", "2", kModRightShift, 0x0340, 0x0340},
                      KeyCase{"CtrlLetter", "c", kModCtrl, 0x2E03, 0x2E03},
                      KeyCase{"AltDigit1", "1", kModAlt, 0x7800, 0x7800},
                      KeyCase{"AltDigit3", "3", kModAlt, 0x7A00, 0x7A00},
                      KeyCase{"CtrlAltLetter", "d", kModCtrl | kModAlt, 0x2000, 0x2000},
                      KeyCase{"F2", "f2", kModNone, 0x3C00, 0x3C00},
                      KeyCase{"ShiftF3", "f3", kModLeftShift, 0x5600, 0x5600},
                      KeyCase{"Enter", "enter", kModNone, 0x1C0D, 0x1C0D},
                      KeyCase{"Esc", "esc", kModNone, 0x011B, 0x011B},
                      KeyCase{"GreyDown", "down", kModNone, 0x5000, 0x50E0},
                      KeyCase{"GreyUp", "up", kModNone, 0x4800, 0x48E0},
                      KeyCase{"GreyDelete", "del", kModNone, 0x5300, 0x53E0},
                      KeyCase{"CtrlGreyUpIsEnhancedOnly", "up", kModCtrl, std::nullopt, 0x8DE0},
                      KeyCase{"F12IsEnhancedOnly", "f12", kModNone, std::nullopt, 0x8600},
                      KeyCase{"AltBracketIsEnhancedOnly", "[", kModAlt, std::nullopt, 0x1A00}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys the script names do not reach: the scan codes as the keyboard sends them.
struct RawKeyCase {
  const char* name;
  std::vector<uint8_t> codes;
  std::optional<uint16_t> standard;
  uint16_t enhanced;
  friend void PrintTo(const RawKeyCase& c, std::ostream* os) { *os << c.name; }
};

class BiosRawKeyTest : public BiosKeyboardTest, public ::testing::WithParamInterface<RawKeyCase> {};

TEST_P(BiosRawKeyTest, StrokeGivesTheBiosKeyCode) {
  const RawKeyCase& c = GetParam();
  Feed(c.codes);
  Settle();
  ExpectKey(c.standard, c.enhanced);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BiosRawKeyTest,
    ::testing::Values(
        // The 102-key keyboard's key by left Shift.
        RawKeyCase{"IntlBackslash", {0x56, 0xD6}, 0x565C, 0x565C},
        RawKeyCase{"ShiftedIntlBackslash", {0x2A, 0x56, 0xD6, 0xAA}, 0x567C, 0x567C},
        // Keypad 5 without Num Lock moves nothing; only the enhanced functions report it.
        RawKeyCase{"Keypad5IsEnhancedOnly", {0x4C, 0xCC}, std::nullopt, 0x4C00},
        RawKeyCase{"Keypad5WithNumLock", {0x45, 0xC5, 0x4C, 0xCC}, 0x4C35, 0x4C35}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShiftCase {
  const char* name;
  std::vector<uint8_t> codes;
  uint8_t flags;  // the four low bits of 0040:0017 afterwards
  friend void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }
};

class BiosShiftFlagTest : public BiosKeyboardTest,
                          public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(BiosShiftFlagTest, ShiftFlagsFollowTheModifierKeysExactly) {
  Feed(GetParam().codes);
  Settle();
  EXPECT_EQ(data().shiftFlags & 0x0F, GetParam().flags);
  Int(0x16, 0x0200);
  EXPECT_EQ(cpu().r.AL() & 0x0F, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Modifiers, BiosShiftFlagTest,
    ::testing::Values(ShiftCase{"LeftShift", {0x2A}, 0x02}, ShiftCase{"RightShift", {0x36}, 0x01},
                      ShiftCase{"CtrlAlt", {0x1D, 0x38}, 0x0C},
                      ShiftCase{"CtrlAltReleasedAlt", {0x1D, 0x38, 0xB8}, 0x04},
                      ShiftCase{"RightCtrl", {0xE0, 0x1D}, 0x04},
                      ShiftCase{"OneCtrlOfTwoReleased", {0x1D, 0xE0, 0x1D, 0x9D}, 0x04},
                      ShiftCase{"BothCtrlsReleased", {0x1D, 0xE0, 0x1D, 0x9D, 0xE0, 0x9D}, 0x00},
                      ShiftCase{"RightAltAndBothShifts", {0xE0, 0x38, 0x2A, 0x36}, 0x0B},
                      ShiftCase{"FakeShiftOfGreyKeysIgnored", {0xE0, 0x2A, 0xE0, 0x48}, 0x00},
                      ShiftCase{"LetterDoesNotTouchFlags", {0x1D, 0x20, 0xA0}, 0x04}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosKeyboardTest, EnhancedShiftStatusSeparatesLeftAndRight) {
  Feed({0xE0, 0x1D, 0x38});  // right Ctrl, left Alt
  Settle();
  Int(0x16, 0x1200);
  EXPECT_EQ(cpu().r.AL() & 0x0F, 0x0C);
  EXPECT_EQ(cpu().r.AH() & 0x0F, 0x06);
  EXPECT_EQ(data().keyboardType & kEnhancedKeyboard, kEnhancedKeyboard);
}

TEST_F(BiosKeyboardTest, CapsLockTogglesLettersOnly) {
  Press("a");
  Feed({0x3A, 0xBA});
  Settle();
  Press("a");
  Press("1");
  Settle();
  EXPECT_EQ(Int(0x16, 0x0000), 0x1E61);
  EXPECT_EQ(Int(0x16, 0x0000), 0x1E41);
  EXPECT_EQ(Int(0x16, 0x0000), 0x0231);
  EXPECT_EQ(data().shiftFlags & kShiftCapsLock, kShiftCapsLock);
}

TEST_F(BiosKeyboardTest, WaitingForAKeyHaltsWhileTheTimerRuns) {
  uint32_t ticksBefore = data().tickCount;
  m.scheduler().In(5 * kMicrosPerSecond, [this] { Press("x"); });

  EXPECT_EQ(Int(0x16, 0x0000), 0x2D78);

  EXPECT_GE(cpu().Now(), 5 * kMicrosPerSecond);
  EXPECT_LT(cpu().Now(), 5 * kMicrosPerSecond + 10 * kMicrosPerMs);
  EXPECT_EQ(data().tickCount - ticksBefore, 91u);  // 5 s at 18.2 Hz
}

TEST_F(BiosKeyboardTest, EmptyChecksHaltAfterAFewPolls) {
  Micros before = cpu().Now();
  for (int i = 0; i < Cpu::kIdlePollsBeforeHalt; ++i) {
    Int(0x16, 0x0100);
    ASSERT_TRUE(cpu().r.ZeroFlag());
  }
  EXPECT_GE(cpu().Now() - before, 50 * kMicrosPerMs) << "the polling loop waited for the next tick";
}

TEST_F(BiosKeyboardTest, CtrlAltDelReboots) {
  Feed({0x1D, 0x38, 0xE0, 0x53});
  EXPECT_THROW(Settle(), MachineReboot);
  EXPECT_EQ(data().resetFlag, 0x1234);
}

TEST_F(BiosKeyboardTest, AltKeypadDigitsTypeACharacter) {
  Feed({0x38, 0x4F, 0xCF, 0x4C, 0xCC, 0x4F, 0xCF, 0xB8});  // Alt, keypad 1 5 1
  Settle();
  EXPECT_EQ(Int(0x16, 0x0000), 0x0097);
}

TEST_F(BiosKeyboardTest, FullBufferDropsFurtherKeys) {
  for (int i = 0; i < 20; ++i) Press("q");
  Settle();
  int keys = 0;
  while (true) {
    Int(0x16, 0x0100);
    if (cpu().r.ZeroFlag()) break;
    Int(0x16, 0x0000);
    ++keys;
  }
  EXPECT_EQ(keys, 15);  // sixteen words, one always free
}

TEST_F(BiosKeyboardTest, StoreKeyPutsAKeyInTheBuffer) {
  cpu().r.cx = 0x3B00;
  EXPECT_EQ(Int(0x16, 0x0500) & 0xFF, 0);
  EXPECT_EQ(Int(0x16, 0x0000), 0x3B00);
}

// What a resident keyboard hook does: read port 60h, swallow its hotkey
// (acknowledge through port 61h bit 7 and end the interrupt), pass every
// other byte on to the BIOS, which reads the same byte again.
TEST_F(BiosKeyboardTest, AHookSwallowsItsHotkeyAndChainsTheRestToTheBios) {
  FarPtr bios = m.memory().Vector(0x09);
  FarPtr hook = MakeFar(0x2000, 0x0000);
  std::vector<uint8_t> seen;
  m.code().Register(hook, "hotkey hook", [&](Cpu& c) {
    c.Sti();
    uint8_t shift = static_cast<uint8_t>(data().shiftFlags & 0x0F);
    uint8_t scan = c.In(0x60);
    seen.push_back(scan);
    if (scan == 0x20 && shift == (kShiftCtrl | kShiftAlt)) {
      uint8_t was = c.In(0x61);
      c.Out(0x61, static_cast<uint8_t>(was | 0x80));
      c.Out(0x61, was);
      c.Out(0x20, 0x20);
      return;
    }
    c.CallInterruptHandler(bios, c.CallerFlags());
  });
  m.memory().SetVector(0x09, hook);

  Press("d", kModCtrl | kModAlt);
  Press("x");
  Settle();

  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1D, 0x38, 0x20, 0xA0, 0xB8, 0x9D, 0x2D, 0xAD}));
  EXPECT_EQ(Int(0x16, 0x0000), 0x2D78) << "the hotkey never reached the buffer";
  Int(0x16, 0x0100);
  EXPECT_TRUE(cpu().r.ZeroFlag());
  EXPECT_EQ(data().shiftFlags & 0x0F, 0);
}

TEST_F(BiosKeyboardTest, TypematicSettingsAndTheKeyboardsIdentityAreReported) {
  cpu().r.bx = 0x0214;
  Int(0x16, 0x0305);
  Int(0x16, 0x0306);
  EXPECT_EQ(cpu().r.bx, 0x0214);
  Int(0x16, 0x0300);
  Int(0x16, 0x0306);
  EXPECT_EQ(cpu().r.bx, 0x010B) << "back to the power-on setting";
  EXPECT_EQ(Int(0x16, 0x0900) & 0xFF, 0x3F);
  Int(0x16, 0x0A00);
  EXPECT_EQ(cpu().r.bx, 0x41AB);
}

}  // namespace
}  // namespace pc
