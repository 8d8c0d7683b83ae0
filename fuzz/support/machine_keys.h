// Fuzz bytes as key strokes for the machine-level targets: each byte picks
// one of the keys a RingPick user presses, and the keys go out in small
// bursts with a little virtual time between them, as a typist gives them.
#pragma once

#include <string>
#include <string_view>

namespace ringpick::fuzz {

// Script lines that press one key per byte of `bytes` (at most `maxKeys`).
std::string KeyLines(std::string_view bytes, size_t maxKeys);

// A RingPick session at the DOS prompt: a command line typed first (when
// given), RINGPICK with `options`, the hotkey (when given), one key per byte
// of `keys` (at most `maxKeys`), Esc twice and RINGPICK /U.
struct Session {
  std::string_view promptLine = {};
  std::string_view options = {};
  std::string hotkey = {};
  std::string_view keys = {};
  size_t maxKeys = 16;
};
std::string SessionScript(const Session& session);

// The hotkey code as a script key combo ("ctrl+alt+d"), or the default
// hotkey's when the code names no key a script has.
std::string HotkeyCombo(uint16_t code);

}  // namespace ringpick::fuzz
