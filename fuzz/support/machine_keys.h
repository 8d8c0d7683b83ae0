// Fuzz bytes as key strokes for the machine-level targets: each byte picks
// one of the keys a RingPick user presses, and the keys go out in small
// bursts with a little virtual time between them, as a typist gives them.
#pragma once

#include <string>
#include <string_view>

namespace ringpick::fuzz {

// Script lines that press one key per byte of `bytes` (at most `maxKeys`).
std::string KeyLines(std::string_view bytes, size_t maxKeys);

// The hotkey code as a script key combo ("ctrl+alt+d"), or the default
// hotkey's when the code names no key a script has.
std::string HotkeyCombo(uint16_t code);

}  // namespace ringpick::fuzz
