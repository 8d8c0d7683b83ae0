// Scan code set 1 as a US 101/102-key keyboard sends it: the names scripts
// and the front end use for keys, and the make/break sequences of a key
// press with modifier keys held around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pc {

enum KeyModifier : uint8_t {
  kModNone = 0,
  kModRightShift = 1,
  kModLeftShift = 2,
  kModCtrl = 4,
  kModAlt = 8
};

struct KeyName {
  std::string_view name;
  uint8_t scanCode;
  bool extended;  // sent with an E0 prefix (the grey cursor and editing keys)
};

// Make codes of the modifier keys.
inline constexpr uint8_t kScanLeftShift = 0x2A;
inline constexpr uint8_t kScanRightShift = 0x36;
inline constexpr uint8_t kScanCtrl = 0x1D;
inline constexpr uint8_t kScanAlt = 0x38;
inline constexpr uint8_t kScanExtendedPrefix = 0xE0;
inline constexpr uint8_t kScanBreakBit = 0x80;

// Names as scripts write them, lower case: a-z 0-9 f1-f12 enter esc space tab backspace up down
// left right home end pgup pgdn ins del scrolllock (ctrl+scrolllock is Ctrl+Break), and punctuation
// characters such as - = [ ] ; ' ` \ , . /
std::optional<KeyName> FindKey(std::string_view name);
// Make and break codes for one key press with `modifiers` held: the modifier makes, the key's
// make and break (E0-prefixed for extended keys), the modifier breaks.
std::vector<uint8_t> KeyStrokeScanCodes(const KeyName& key, uint8_t modifiers);
// The key that types `c` on a US keyboard and whether Shift is needed; nothing for characters
// no key types.
std::optional<std::pair<KeyName, bool>> KeyForChar(char c);

}  // namespace pc
