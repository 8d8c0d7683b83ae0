// Browser keys as the PC's keyboard sends them: KeyboardEvent.code names a
// physical key, so left and right Shift, Ctrl and Alt stay apart and the
// layout the host uses does not matter; the codes are scan code set 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::console::web {

// The bytes the keyboard sends when the key `code` goes down (again, for the
// typematic repeat) or up; nothing for keys a PC keyboard lacks. Pause sends
// its whole sequence going down and nothing going up; with Ctrl held it is
// Break.
std::optional<std::vector<uint8_t>> BrowserKeyScanCodes(std::string_view code, bool down,
                                                        bool ctrlHeld);

// A pop-up hotkey (shift mask in the BIOS layout in the high byte, scan code
// in the low byte) as the browser keys that press it, modifiers first, and
// as the user reads it ("Ctrl+Alt+D"). No codes when no browser key has the
// scan code.
struct BrowserCombo {
  std::vector<std::string_view> codes;
  std::string label;
};
BrowserCombo HotkeyCombo(uint16_t hotkey);

}  // namespace pc::console::web
