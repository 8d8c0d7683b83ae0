// The /K hotkey text: whatever it says, a code that names a key is written
// back as a text that reads as the same code, and the shift mask holds only
// the four modifier bits.
#include "cfgtool/config_editor.h"
#include "startup/hotkey.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ringpick::HotkeyCode code = ringpick::ParseHotkey(text);
  Check((ringpick::HotkeyShiftMask(code) & ~0x0F) == 0);
  if (ringpick::HotkeyScanCode(code) != 0) {
    Check(ringpick::ParseHotkey(ringpick::cfg::HotkeyText(code)) == code);
  }
  return 0;
}
