#include "pc/devices/scan_codes.h"

#include <array>

namespace pc {

namespace {

constexpr std::array kKeys = {
    KeyName{"esc", 0x01, false},   KeyName{"1", 0x02, false},         KeyName{"2", 0x03, false},
    KeyName{"3", 0x04, false},     KeyName{"4", 0x05, false},         KeyName{"5", 0x06, false},
    KeyName{"6", 0x07, false},     KeyName{"7", 0x08, false},         KeyName{"8", 0x09, false},
    KeyName{"9", 0x0A, false},     KeyName{"0", 0x0B, false},         KeyName{"-", 0x0C, false},
    KeyName{"=", 0x0D, false},     KeyName{"backspace", 0x0E, false}, KeyName{"tab", 0x0F, false},
    KeyName{"q", 0x10, false},     KeyName{"w", 0x11, false},         KeyName{"e", 0x12, false},
    KeyName{"r", 0x13, false},     KeyName{"t", 0x14, false},         KeyName{"y", 0x15, false},
    KeyName{"u", 0x16, false},     KeyName{"i", 0x17, false},         KeyName{"o", 0x18, false},
    KeyName{"p", 0x19, false},     KeyName{"[", 0x1A, false},         KeyName{"]", 0x1B, false},
    KeyName{"enter", 0x1C, false}, KeyName{"a", 0x1E, false},         KeyName{"s", 0x1F, false},
    KeyName{"d", 0x20, false},     KeyName{"f", 0x21, false},         KeyName{"g", 0x22, false},
    KeyName{"h", 0x23, false},     KeyName{"j", 0x24, false},         KeyName{"k", 0x25, false},
    KeyName{"l", 0x26, false},     KeyName{";", 0x27, false},         KeyName{"'", 0x28, false},
    KeyName{"`", 0x29, false},     KeyName{"\\", 0x2B, false},        KeyName{"z", 0x2C, false},
    KeyName{"x", 0x2D, false},     KeyName{"c", 0x2E, false},         KeyName{"v", 0x2F, false},
    KeyName{"b", 0x30, false},     KeyName{"n", 0x31, false},         KeyName{"m", 0x32, false},
    KeyName{",", 0x33, false},     KeyName{".", 0x34, false},         KeyName{"/", 0x35, false},
    KeyName{"space", 0x39, false}, KeyName{"f1", 0x3B, false},        KeyName{"f2", 0x3C, false},
    KeyName{"f3", 0x3D, false},    KeyName{"f4", 0x3E, false},        KeyName{"f5", 0x3F, false},
    KeyName{"f6", 0x40, false},    KeyName{"f7", 0x41, false},        KeyName{"f8", 0x42, false},
    KeyName{"f9", 0x43, false},    KeyName{"f10", 0x44, false},       KeyName{"f11", 0x57, false},
    KeyName{"f12", 0x58, false},   KeyName{"home", 0x47, true},       KeyName{"up", 0x48, true},
    KeyName{"pgup", 0x49, true},   KeyName{"left", 0x4B, true},       KeyName{"right", 0x4D, true},
    KeyName{"end", 0x4F, true},    KeyName{"down", 0x50, true},       KeyName{"pgdn", 0x51, true},
    KeyName{"ins", 0x52, true},    KeyName{"del", 0x53, true},
};

// With Ctrl held it is Break (Ctrl+Break).
constexpr KeyName kScrollLock{"scrolllock", 0x46, false};

// Characters typed with Shift held, beside the key's own character.
constexpr std::string_view kShiftedDigitRow = ")!@#$%^&*(";
struct ShiftedPunctuation {
  char shifted;
  char plain;
};
constexpr std::array kShifted = {
    ShiftedPunctuation{'_', '-'}, ShiftedPunctuation{'+', '='},  ShiftedPunctuation{'{', '['},
    ShiftedPunctuation{'}', ']'}, ShiftedPunctuation{':', ';'},  ShiftedPunctuation{'"', '\''},
    ShiftedPunctuation{'~', '`'}, ShiftedPunctuation{'|', '\\'}, ShiftedPunctuation{'<', ','},
    ShiftedPunctuation{'>', '.'}, ShiftedPunctuation{'?', '/'},
};

}  // namespace

std::optional<KeyName> FindKey(std::string_view name) {
  for (const KeyName& k : kKeys) {
    if (k.name == name) return k;
  }
  if (name == kScrollLock.name) return kScrollLock;
  return std::nullopt;
}

std::vector<uint8_t> KeyStrokeScanCodes(const KeyName& key, uint8_t modifiers) {
  static constexpr std::array<std::pair<uint8_t, uint8_t>, 4> kModifierKeys = {{
      {kModCtrl, kScanCtrl},
      {kModAlt, kScanAlt},
      {kModLeftShift, kScanLeftShift},
      {kModRightShift, kScanRightShift},
  }};
  std::vector<uint8_t> codes;
  for (auto [bit, scan] : kModifierKeys) {
    if (modifiers & bit) codes.push_back(scan);
  }
  if (key.extended) codes.push_back(kScanExtendedPrefix);
  codes.push_back(key.scanCode);
  if (key.extended) codes.push_back(kScanExtendedPrefix);
  codes.push_back(static_cast<uint8_t>(key.scanCode | kScanBreakBit));
  for (auto it = kModifierKeys.rbegin(); it != kModifierKeys.rend(); ++it) {
    if (modifiers & it->first) codes.push_back(static_cast<uint8_t>(it->second | kScanBreakBit));
  }
  return codes;
}

std::optional<std::pair<KeyName, bool>> KeyForChar(char c) {
  auto plain = [](std::string_view name, bool shift) -> std::optional<std::pair<KeyName, bool>> {
    auto k = FindKey(name);
    if (!k) return std::nullopt;
    return std::pair{*k, shift};
  };
  if (c >= 'a' && c <= 'z') return plain(std::string_view(&c, 1), false);
  if (c >= 'A' && c <= 'Z') {
    char lower = static_cast<char>(c - 'A' + 'a');
    return plain(std::string_view(&lower, 1), true);
  }
  switch (c) {
    case ' ':
      return plain("space", false);
    case '\r':
    case '\n':
      return plain("enter", false);
    case '\t':
      return plain("tab", false);
    case '\b':
      return plain("backspace", false);
    case '\x1b':
      return plain("esc", false);
    default:
      break;
  }
  if (auto pos = kShiftedDigitRow.find(c); pos != std::string_view::npos) {
    char digit = static_cast<char>('0' + pos);
    return plain(std::string_view(&digit, 1), true);
  }
  for (const auto& s : kShifted) {
    if (s.shifted == c) return plain(std::string_view(&s.plain, 1), true);
  }
  // Digits and the unshifted punctuation are keys of their own.
  return plain(std::string_view(&c, 1), false);
}

}  // namespace pc
