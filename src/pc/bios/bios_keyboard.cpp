// Interrupt 09h (scan codes to the key buffer and the shift flags) and
// interrupt 16h (the keyboard services), with the key codes of an enhanced
// keyboard BIOS: the character in the low byte, the scan code in the high
// byte; keys without a character give 0 (or E0h for the grey keys on the
// enhanced functions) in the low byte.
#include <array>

#include "pc/bios/bios.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/pic8259.h"
#include "pc/devices/scan_codes.h"
#include "pc/machine/errors.h"

namespace pc {

namespace {

struct KeyCodes {
  uint16_t normal, shift, ctrl, alt;
};

// Scan codes 00h-58h of the main block and keypad; 0 = the combination gives
// no key.
constexpr std::array<KeyCodes, 0x59> kKeys = {{
    {0, 0, 0, 0},                      // 00
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},       // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0},  // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0},  // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},  // 1C Enter
    {0, 0, 0, 0},                      // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 l
    {0x273B, 0x273A, 0, 0x27F0},       // 27 ; :
    {0x2827, 0x2822, 0, 0x28F0},       // 28 ' "
    {0x2960, 0x297E, 0, 0x29F0},       // 29 ` ~
    {0, 0, 0, 0},                      // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0},  // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 m
    {0x332C, 0x333C, 0, 0x33F0},       // 33 , <
    {0x342E, 0x343E, 0, 0x34F0},       // 34 . >
    {0x352F, 0x353F, 0, 0x35F0},       // 35 / ?
    {0, 0, 0, 0},                      // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x37F0},  // 37 keypad *
    {0, 0, 0, 0},                      // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 Space
    {0, 0, 0, 0},                      // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0, 0, 0, 0},                      // 45 Num Lock
    {0, 0, 0, 0},                      // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},       // 47 keypad 7 Home
    {0x4800, 0x4838, 0x8D00, 0},       // 48 keypad 8 Up
    {0x4900, 0x4939, 0x8400, 0},       // 49 keypad 9 PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},  // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},       // 4B keypad 4 Left
    {0x4CF0, 0x4C35, 0x8F00, 0},       // 4C keypad 5 (4C00h, enhanced only)
    {0x4D00, 0x4D36, 0x7400, 0},       // 4D keypad 6 Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4EF0},  // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},       // 4F keypad 1 End
    {0x5000, 0x5032, 0x9100, 0},       // 50 keypad 2 Down
    {0x5100, 0x5133, 0x7600, 0},       // 51 keypad 3 PgDn
    {0x5200, 0x5230, 0x9200, 0},       // 52 keypad 0 Ins
    {0x5300, 0x532E, 0x9300, 0},       // 53 keypad . Del
    {0, 0, 0, 0},                      // 54 SysReq
    {0, 0, 0, 0},                      // 55
    {0x565C, 0x567C, 0, 0},            // 56 the 102-key keyboard's \ | by left Shift
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58 F12
}};

// The grey cursor and editing keys (E0 47h-53h): the enhanced functions
// report them with E0h in the character byte.
struct GreyKey {
  uint8_t scan;
  uint16_t ctrl, alt;
};
constexpr std::array kGreyKeys = {
    GreyKey{0x47, 0x77E0, 0x9700}, GreyKey{0x48, 0x8DE0, 0x9800}, GreyKey{0x49, 0x84E0, 0x9900},
    GreyKey{0x4B, 0x73E0, 0x9B00}, GreyKey{0x4D, 0x74E0, 0x9D00}, GreyKey{0x4F, 0x75E0, 0x9F00},
    GreyKey{0x50, 0x91E0, 0xA000}, GreyKey{0x51, 0x76E0, 0xA100}, GreyKey{0x52, 0x92E0, 0xA200},
    GreyKey{0x53, 0x93E0, 0xA300},
};

bool IsLetter(uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32);
}

bool IsKeypadDigit(uint8_t scan) {
  return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E;
}

int KeypadDigit(uint8_t scan) {
  static constexpr std::array<int8_t, 13> kDigits = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
  return scan >= 0x47 && scan <= 0x53 ? kDigits[scan - 0x47] : -1;
}

constexpr uint16_t kCtrlBreakKey = 0x0000;
constexpr uint16_t kCtrlPrintScreenKey = 0x7200;

}  // namespace

void Bios::Int09(Cpu& cpu) {
  uint8_t code = cpu.In(KeyboardController::kDataPort);
  HandleScanCode(cpu, code);
  cpu.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
}

void Bios::HandleScanCode(Cpu& cpu, uint8_t code) {
  BiosDataArea& d = Data();
  if (code == kScanExtendedPrefix) {
    d.keyboardType |= kLastE0;
    return;
  }
  if (code == 0xE1) {
    d.keyboardType |= kLastE1;
    return;
  }
  bool extended = (d.keyboardType & kLastE0) != 0;
  bool pauseSequence = (d.keyboardType & kLastE1) != 0;
  d.keyboardType &= static_cast<uint8_t>(~kLastE0);
  if (pauseSequence) {
    // E1 1D 45 (E1 9D C5): the Pause key. Pausing is not modelled; the
    // sequence is swallowed.
    if ((code & 0x7F) == 0x45) d.keyboardType &= static_cast<uint8_t>(~kLastE1);
    return;
  }
  // Overrun codes and the keyboard's command replies (AAh, its self-test
  // reply, is also the left Shift release and is taken as that).
  if (code == 0x00 || code == 0xFF || code == 0xFA || code == 0xFE) return;

  bool release = (code & kScanBreakBit) != 0;
  uint8_t scan = static_cast<uint8_t>(code & 0x7F);

  // Enhanced keyboards wrap grey keys in fake shifts (E0 2A, E0 AA ...).
  if (extended && (scan == kScanLeftShift || scan == kScanRightShift)) return;

  auto setBit = [](uint8_t& byte, uint8_t bit, bool on) {
    byte = static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
  };
  switch (scan) {
    case kScanLeftShift:
      setBit(d.shiftFlags, kShiftLeft, !release);
      return;
    case kScanRightShift:
      setBit(d.shiftFlags, kShiftRight, !release);
      return;
    case kScanCtrl:
      if (extended)
        setBit(d.keyboardType, kHeldRightCtrl, !release);
      else
        setBit(d.shiftFlags1, kHeldLeftCtrl, !release);
      setBit(d.shiftFlags, kShiftCtrl,
             (d.keyboardType & kHeldRightCtrl) || (d.shiftFlags1 & kHeldLeftCtrl));
      return;
    case kScanAlt:
      if (extended)
        setBit(d.keyboardType, kHeldRightAlt, !release);
      else
        setBit(d.shiftFlags1, kHeldLeftAlt, !release);
      setBit(d.shiftFlags, kShiftAlt,
             (d.keyboardType & kHeldRightAlt) || (d.shiftFlags1 & kHeldLeftAlt));
      if (release && !(d.shiftFlags & kShiftAlt) && d.altKeypad != 0) {
        PutKey(d.altKeypad);  // a character typed as Alt + keypad digits
        d.altKeypad = 0;
      }
      return;
    default:
      break;
  }

  struct Toggle {
    uint8_t scan, held, flag;
  };
  static constexpr std::array kToggles = {Toggle{0x3A, kHeldCapsLock, kShiftCapsLock},
                                          Toggle{0x45, kHeldNumLock, kShiftNumLock},
                                          Toggle{0x46, kHeldScrollLock, kShiftScrollLock}};
  for (const Toggle& t : kToggles) {
    if (scan != t.scan) continue;
    if (scan == 0x46 && (d.shiftFlags & kShiftCtrl)) break;  // Ctrl+Scroll Lock is Break
    if (scan == 0x45 && extended) break;
    if (release) {
      d.shiftFlags1 &= static_cast<uint8_t>(~t.held);
    } else if (!(d.shiftFlags1 & t.held)) {
      d.shiftFlags1 |= t.held;
      d.shiftFlags ^= t.flag;
    }
    return;
  }

  if (scan == 0x52 && release) {
    d.shiftFlags1 &= static_cast<uint8_t>(~kHeldInsert);
    return;
  }
  if (release) return;
  HandleMake(cpu, scan, extended);
}

void Bios::HandleMake(Cpu& cpu, uint8_t scan, bool extended) {
  BiosDataArea& d = Data();
  uint8_t flags = d.shiftFlags;
  bool alt = flags & kShiftAlt;
  bool ctrl = flags & kShiftCtrl;
  bool shift = flags & (kShiftLeft | kShiftRight);

  if (ctrl && alt && scan == 0x53) {
    d.resetFlag = 0x1234;  // warm boot
    throw MachineReboot();
  }
  if (ctrl && scan == 0x46) {
    // Ctrl+Break: the buffer is emptied, the break flag set, interrupt 1Bh
    // raised and an empty key stored.
    d.keyHead = static_cast<uint16_t>(d.keyBufferStart);
    d.keyTail = static_cast<uint16_t>(d.keyBufferStart);
    d.ctrlBreak = 0x80;
    cpu.Int(0x1B);
    PutKey(kCtrlBreakKey);
    return;
  }
  if (extended && scan == 0x37) {
    if (ctrl) {
      PutKey(kCtrlPrintScreenKey);
      return;
    }
    // Print Screen runs after the keyboard interrupt has ended.
    cpu.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
    cpu.Int(0x05);
    return;
  }
  if (scan == 0x54) return;  // SysReq
  if (scan >= kKeys.size()) return;

  bool insertKey = scan == 0x52;
  uint16_t key = 0;
  if (extended && scan >= 0x47 && scan <= 0x53) {
    for (const GreyKey& g : kGreyKeys) {
      if (g.scan != scan) continue;
      key = alt ? g.alt : ctrl ? g.ctrl : static_cast<uint16_t>(scan << 8 | 0xE0);
    }
  } else if (extended && scan == 0x1C) {
    key = alt ? 0xA600 : ctrl ? 0xE00A : 0xE00D;
  } else if (extended && scan == 0x35) {
    key = alt ? 0xA400 : ctrl ? 0x9500 : 0xE02F;
  } else if (extended && scan != 0x1C && scan != 0x35) {
    return;  // other E0 keys (the Windows keys) give nothing
  } else if (alt && IsKeypadDigit(scan) && KeypadDigit(scan) >= 0) {
    d.altKeypad = static_cast<uint8_t>(d.altKeypad * 10 + KeypadDigit(scan));
    return;
  } else {
    const KeyCodes& k = kKeys[scan];
    if (alt) {
      key = k.alt;
    } else if (ctrl) {
      key = k.ctrl;
    } else {
      bool shifted = shift;
      if (IsLetter(scan) && (flags & kShiftCapsLock)) shifted = !shifted;
      if (IsKeypadDigit(scan) && (flags & kShiftNumLock)) shifted = !shifted;
      key = shifted ? k.shift : k.normal;
      // Ins on the keypad types 0 while it is a digit key.
      if (insertKey && shifted) insertKey = false;
    }
  }
  if (insertKey && !alt) {
    if (!(d.shiftFlags1 & kHeldInsert)) d.shiftFlags ^= kShiftInsert;
    d.shiftFlags1 |= kHeldInsert;
  }
  if (key != 0) PutKey(key);
}

bool Bios::PutKey(uint16_t key) {
  BiosDataArea& d = Data();
  uint16_t tail = d.keyTail;
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= d.keyBufferEnd) next = d.keyBufferStart;
  if (next == d.keyHead) return false;  // full: the key is lost
  m_.memory().Write16(MakeFar(kBiosDataSegment, tail), key);
  d.keyTail = next;
  return true;
}

void Bios::DropKey() {
  BiosDataArea& d = Data();
  if (d.keyHead == d.keyTail) return;
  uint16_t next = static_cast<uint16_t>(d.keyHead + 2);
  if (next >= d.keyBufferEnd) next = d.keyBufferStart;
  d.keyHead = next;
}

std::optional<uint16_t> Bios::PeekKey(bool enhanced) {
  BiosDataArea& d = Data();
  while (d.keyHead != d.keyTail) {
    uint16_t key = m_.memory().Read16(MakeFar(kBiosDataSegment, d.keyHead));
    uint8_t ch = static_cast<uint8_t>(key);
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    if (enhanced) {
      if (ch == 0xF0 && scan != 0) ch = 0;
      return static_cast<uint16_t>(scan << 8 | ch);
    }
    // The standard functions know only the keys of the 84-key keyboard.
    if (scan == 0xE0) {
      scan = (ch == 0x0D || ch == 0x0A) ? 0x1C : 0x35;  // grey Enter, grey /
      return static_cast<uint16_t>(scan << 8 | ch);
    }
    if (scan > 0x84 || (ch == 0xF0 && scan != 0)) {
      DropKey();
      continue;
    }
    if (ch == 0xE0 && scan != 0) ch = 0;
    return static_cast<uint16_t>(scan << 8 | ch);
  }
  return std::nullopt;
}

void Bios::Int16(Cpu& cpu) {
  BiosDataArea& d = Data();
  uint8_t fn = cpu.r.AH();
  cpu.Sti();
  switch (fn) {
    case 0x00:
    case 0x10: {
      bool enhanced = fn == 0x10;
      std::optional<uint16_t> key;
      while (!(key = PeekKey(enhanced))) cpu.Halt();
      DropKey();
      cpu.r.ax = *key;
      return;
    }
    case 0x01:
    case 0x11: {
      std::optional<uint16_t> key = PeekKey(fn == 0x11);
      if (!key) {
        cpu.r.SetZeroFlag(true);
        cpu.IdlePoll();
        return;
      }
      cpu.r.ax = *key;
      cpu.r.SetZeroFlag(false);
      return;
    }
    case 0x02:
      cpu.r.SetAL(d.shiftFlags);
      return;
    case 0x12: {
      uint8_t held = static_cast<uint8_t>(
          (d.shiftFlags1 & kHeldLeftCtrl ? 0x01 : 0) | (d.shiftFlags1 & kHeldLeftAlt ? 0x02 : 0) |
          (d.keyboardType & kHeldRightCtrl ? 0x04 : 0) |
          (d.keyboardType & kHeldRightAlt ? 0x08 : 0) | (d.shiftFlags1 & 0x70) |
          (d.shiftFlags1 & kHeldSysReq ? 0x80 : 0));
      cpu.r.SetAL(d.shiftFlags);
      cpu.r.SetAH(held);
      return;
    }
    case 0x03:
      // Typematic rate and delay: kept for 0306h to report; the keys of
      // this keyboard repeat as the host sends them.
      if (cpu.r.AL() == 0x00) {
        typematicDelay_ = kDefaultTypematicDelay;
        typematicRate_ = kDefaultTypematicRate;
      } else if (cpu.r.AL() == 0x05) {
        typematicDelay_ = static_cast<uint8_t>(cpu.r.BH() & 0x03);
        typematicRate_ = static_cast<uint8_t>(cpu.r.BL() & 0x1F);
      } else if (cpu.r.AL() == 0x06) {
        cpu.r.SetBH(typematicDelay_);
        cpu.r.SetBL(typematicRate_);
      }
      return;
    case 0x04:
      return;  // no key click to turn on or off
    case 0x05:
      cpu.r.SetAL(PutKey(cpu.r.cx) ? 0 : 1);
      return;
    case 0x09:
      // 0300h, 0304h, 0305h, 0306h, 0A00h and the enhanced functions.
      cpu.r.SetAL(0x3F);
      return;
    case 0x0A:
      cpu.r.bx = kEnhancedKeyboardId;
      return;
    default:
      return;  // unknown functions leave the registers as they were
  }
}

}  // namespace pc
