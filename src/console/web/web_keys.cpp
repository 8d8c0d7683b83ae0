#include "console/web/web_keys.h"

#include <algorithm>
#include <array>

#include "pc/devices/scan_codes.h"

namespace pc::console::web {
namespace {

struct BrowserKey {
  std::string_view code;
  uint8_t scan;
  bool extended;
};

constexpr std::array kKeys = {
    BrowserKey{"Escape", 0x01, false},
    BrowserKey{"Digit1", 0x02, false},
    BrowserKey{"Digit2", 0x03, false},
    BrowserKey{"Digit3", 0x04, false},
    BrowserKey{"Digit4", 0x05, false},
    BrowserKey{"Digit5", 0x06, false},
    BrowserKey{"Digit6", 0x07, false},
    BrowserKey{"Digit7", 0x08, false},
    BrowserKey{"Digit8", 0x09, false},
    BrowserKey{"Digit9", 0x0A, false},
    BrowserKey{"Digit0", 0x0B, false},
    BrowserKey{"Minus", 0x0C, false},
    BrowserKey{"Equal", 0x0D, false},
    BrowserKey{"Backspace", 0x0E, false},
    BrowserKey{"Tab", 0x0F, false},
    BrowserKey{"KeyQ", 0x10, false},
    BrowserKey{"KeyW", 0x11, false},
    BrowserKey{"KeyE", 0x12, false},
    BrowserKey{"KeyR", 0x13, false},
    BrowserKey{"KeyT", 0x14, false},
    BrowserKey{"KeyY", 0x15, false},
    BrowserKey{"KeyU", 0x16, false},
    BrowserKey{"KeyI", 0x17, false},
    BrowserKey{"KeyO", 0x18, false},
    BrowserKey{"KeyP", 0x19, false},
    BrowserKey{"BracketLeft", 0x1A, false},
    BrowserKey{"BracketRight", 0x1B, false},
    BrowserKey{"Enter", 0x1C, false},
    BrowserKey{"ControlLeft", 0x1D, false},
    BrowserKey{"KeyA", 0x1E, false},
    BrowserKey{"KeyS", 0x1F, false},
    BrowserKey{"KeyD", 0x20, false},
    BrowserKey{"KeyF", 0x21, false},
    BrowserKey{"KeyG", 0x22, false},
    BrowserKey{"KeyH", 0x23, false},
    BrowserKey{"KeyJ", 0x24, false},
    BrowserKey{"KeyK", 0x25, false},
    BrowserKey{"KeyL", 0x26, false},
    BrowserKey{"Semicolon", 0x27, false},
    BrowserKey{"Quote", 0x28, false},
    BrowserKey{"Backquote", 0x29, false},
    BrowserKey{"ShiftLeft", 0x2A, false},
    BrowserKey{"Backslash", 0x2B, false},
    BrowserKey{"KeyZ", 0x2C, false},
    BrowserKey{"KeyX", 0x2D, false},
    BrowserKey{"KeyC", 0x2E, false},
    BrowserKey{"KeyV", 0x2F, false},
    BrowserKey{"KeyB", 0x30, false},
    BrowserKey{"KeyN", 0x31, false},
    BrowserKey{"KeyM", 0x32, false},
    BrowserKey{"Comma", 0x33, false},
    BrowserKey{"Period", 0x34, false},
    BrowserKey{"Slash", 0x35, false},
    BrowserKey{"ShiftRight", 0x36, false},
    BrowserKey{"NumpadMultiply", 0x37, false},
    BrowserKey{"AltLeft", 0x38, false},
    BrowserKey{"Space", 0x39, false},
    BrowserKey{"CapsLock", 0x3A, false},
    BrowserKey{"F1", 0x3B, false},
    BrowserKey{"F2", 0x3C, false},
    BrowserKey{"F3", 0x3D, false},
    BrowserKey{"F4", 0x3E, false},
    BrowserKey{"F5", 0x3F, false},
    BrowserKey{"F6", 0x40, false},
    BrowserKey{"F7", 0x41, false},
    BrowserKey{"F8", 0x42, false},
    BrowserKey{"F9", 0x43, false},
    BrowserKey{"F10", 0x44, false},
    BrowserKey{"NumLock", 0x45, false},
    BrowserKey{"ScrollLock", 0x46, false},
    BrowserKey{"Numpad7", 0x47, false},
    BrowserKey{"Numpad8", 0x48, false},
    BrowserKey{"Numpad9", 0x49, false},
    BrowserKey{"NumpadSubtract", 0x4A, false},
    BrowserKey{"Numpad4", 0x4B, false},
    BrowserKey{"Numpad5", 0x4C, false},
    BrowserKey{"Numpad6", 0x4D, false},
    BrowserKey{"NumpadAdd", 0x4E, false},
    BrowserKey{"Numpad1", 0x4F, false},
    BrowserKey{"Numpad2", 0x50, false},
    BrowserKey{"Numpad3", 0x51, false},
    BrowserKey{"Numpad0", 0x52, false},
    BrowserKey{"NumpadDecimal", 0x53, false},
    BrowserKey{"IntlBackslash", 0x56, false},
    BrowserKey{"F11", 0x57, false},
    BrowserKey{"F12", 0x58, false},
    // The grey keys of the 101-key keyboard.
    BrowserKey{"NumpadEnter", 0x1C, true},
    BrowserKey{"ControlRight", 0x1D, true},
    BrowserKey{"NumpadDivide", 0x35, true},
    BrowserKey{"AltRight", 0x38, true},
    BrowserKey{"Home", 0x47, true},
    BrowserKey{"ArrowUp", 0x48, true},
    BrowserKey{"PageUp", 0x49, true},
    BrowserKey{"ArrowLeft", 0x4B, true},
    BrowserKey{"ArrowRight", 0x4D, true},
    BrowserKey{"End", 0x4F, true},
    BrowserKey{"ArrowDown", 0x50, true},
    BrowserKey{"PageDown", 0x51, true},
    BrowserKey{"Insert", 0x52, true},
    BrowserKey{"Delete", 0x53, true},
};

constexpr uint8_t kScanScrollLock = 0x46;

}  // namespace

std::optional<std::vector<uint8_t>> BrowserKeyScanCodes(std::string_view code, bool down,
                                                        bool ctrlHeld) {
  constexpr uint8_t kE0 = kScanExtendedPrefix;
  const uint8_t up = down ? 0 : kScanBreakBit;
  if (code == "Pause") {
    if (!down) return std::vector<uint8_t>{};
    if (ctrlHeld) return std::vector<uint8_t>{kE0, kScanScrollLock, kE0, kScanScrollLock | 0x80};
    return std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  }
  if (code == "PrintScreen") {
    // A fake Shift around the key, as the keyboard sends it.
    if (down) return std::vector<uint8_t>{kE0, kScanLeftShift, kE0, 0x37};
    return std::vector<uint8_t>{kE0, 0xB7, kE0, kScanLeftShift | kScanBreakBit};
  }
  for (const auto& key : kKeys) {
    if (key.code != code) continue;
    const uint8_t scan = static_cast<uint8_t>(key.scan | up);
    if (key.extended) return std::vector<uint8_t>{kE0, scan};
    return std::vector<uint8_t>{scan};
  }
  return std::nullopt;
}

BrowserCombo HotkeyCombo(uint16_t hotkey) {
  static constexpr std::pair<uint8_t, std::pair<std::string_view, std::string_view>> kShifts[] = {
      {0x04, {"ControlLeft", "Ctrl"}},
      {0x08, {"AltLeft", "Alt"}},
      {0x02, {"ShiftLeft", "Left Shift"}},
      {0x01, {"ShiftRight", "Right Shift"}}};
  const auto scan = static_cast<uint8_t>(hotkey & 0xFF);
  const auto mask = static_cast<uint8_t>(hotkey >> 8);
  // The hotkey is matched by scan code alone: the main block's key will do.
  auto key = std::find_if(kKeys.begin(), kKeys.end(),
                          [&](const BrowserKey& k) { return k.scan == scan && !k.extended; });
  if (scan == 0 || key == kKeys.end()) return {};
  BrowserCombo combo;
  for (const auto& [bit, names] : kShifts) {
    if (!(mask & bit)) continue;
    combo.codes.push_back(names.first);
    combo.label += std::string(names.second) + "+";
  }
  combo.codes.push_back(key->code);
  std::string_view name = key->code;
  if (name.starts_with("Key")) name.remove_prefix(3);
  if (name.starts_with("Digit")) name.remove_prefix(5);
  combo.label += name;
  return combo;
}

}  // namespace pc::console::web
