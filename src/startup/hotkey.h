// The pop-up hotkey as the command line names it (/Kkey) and as the resident
// manager matches it: high byte a shift mask in the BIOS shift-flag layout,
// low byte the key's scan code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ringpick {

using HotkeyCode = uint16_t;

// Shift-mask bits, as the BIOS keeps them at 0040:0017.
enum class HotkeyShift : uint8_t {
  RightShift = 0x01,
  LeftShift = 0x02,
  Ctrl = 0x04,
  Alt = 0x08,
};

inline constexpr HotkeyCode kDefaultHotkey = 0x0C20;  // Ctrl+Alt+D

constexpr uint8_t HotkeyScanCode(HotkeyCode code) {
  return static_cast<uint8_t>(code);
}
constexpr uint8_t HotkeyShiftMask(HotkeyCode code) {
  return static_cast<uint8_t>(code >> 8);
}

// Builds the code from modifier words (ALT, CTRL, LEFTSHIFT, RIGHTSHIFT, in
// any case and order) and one key name: a letter or digit, or a function key
// read from the name's second character. Never fails: a text that names no
// key gives scan code 0, which installation refuses.
HotkeyCode ParseHotkey(std::string_view text);

// What ParseHotkey reads as the key name: the text in upper case with the
// first of each modifier word and every "<", ">" and "-" taken out.
std::string HotkeyKeyName(std::string_view text);

}  // namespace ringpick
