#include "startup/hotkey.h"

#include <string>

namespace ringpick {

namespace {

struct ModifierWord {
  std::string_view word;
  HotkeyShift bit;
};

// In the order the words are taken out of the text.
constexpr ModifierWord kModifierWords[] = {
    {"ALT", HotkeyShift::Alt},
    {"CTRL", HotkeyShift::Ctrl},
    {"LEFTSHIFT", HotkeyShift::LeftShift},
    {"RIGHTSHIFT", HotkeyShift::RightShift},
};

// The keyboard's rows, each with the scan code of its first key.
struct KeyRow {
  std::string_view keys;
  uint8_t firstScanCode;
};

constexpr KeyRow kKeyRows[] = {
    {"1234567890", 2},
    {"QWERTYUIOP", 16},
    {"ASDFGHJKL", 30},
    {"ZXCVBNM", 44},
};

constexpr uint8_t kScanF1 = 59;
constexpr uint8_t kScanF10 = 68;

uint8_t SingleKeyScanCode(char c) {
  for (const KeyRow& row : kKeyRows) {
    size_t i = row.keys.find(c);
    if (i != std::string_view::npos) return static_cast<uint8_t>(row.firstScanCode + i);
  }
  return 0;
}

// Longer names are function keys, read from the second character only, so
// "F5" and "x5" are both F5 and "F11" is F1.
uint8_t FunctionKeyScanCode(const std::string& name) {
  if (name.size() < 2) return 0;
  char digit = name[1];
  if (digit == '1') return name.size() >= 3 && name[2] == '0' ? kScanF10 : kScanF1;
  if (digit >= '2' && digit <= '9') return static_cast<uint8_t>(kScanF1 + (digit - '1'));
  return 0;
}

std::string UpperLetters(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::string HotkeyKeyName(std::string_view text) {
  std::string name = UpperLetters(text);
  // Only the first of each word is taken out, so a repeated word stays
  // behind in the key name.
  for (const ModifierWord& m : kModifierWords) {
    size_t at = name.find(m.word);
    if (at != std::string::npos) name.erase(at, m.word.size());
  }
  std::erase_if(name, [](char c) { return c == '<' || c == '>' || c == '-'; });
  return name;
}

HotkeyCode ParseHotkey(std::string_view text) {
  // The mask comes from the whole text: a word counts once however often.
  const std::string upper = UpperLetters(text);
  uint8_t shiftMask = 0;
  for (const ModifierWord& m : kModifierWords) {
    if (upper.find(m.word) != std::string::npos) shiftMask |= static_cast<uint8_t>(m.bit);
  }
  const std::string name = HotkeyKeyName(text);
  uint8_t scanCode = name.size() == 1 ? SingleKeyScanCode(name[0]) : FunctionKeyScanCode(name);
  return static_cast<HotkeyCode>(shiftMask << 8 | scanCode);
}

}  // namespace ringpick
