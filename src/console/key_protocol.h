// What the terminal face asks of the terminal for modified keys, and how it
// gives the terminal back. Without it a terminal (or tmux with
// `extended-keys on`) sends Ctrl+digit, Ctrl+Enter or Ctrl+Shift+letter as
// the plain key, or not at all. Both requests are made: xterm's
// modifyOtherKeys level 2 (CSI > 4 ; 2 m, which tmux understands) and the
// kitty keyboard protocol's "disambiguate" flag pushed on its stack
// (CSI > 1 u); a terminal ignores the one it does not know. The key decoder
// reads both answers (key_decoder.h). At exit the kitty flags are popped
// (CSI < u) and modifyOtherKeys goes back to the terminal's own setting
// (CSI > 4 m). Both are sent on the alternate screen curses draws on, since
// kitty keeps a flag stack for each screen.
#pragma once

#include <string_view>

namespace pc::console {

inline constexpr std::string_view kKeyProtocolRequest = "\x1b[>4;2m\x1b[>1u";
inline constexpr std::string_view kKeyProtocolRestore = "\x1b[<u\x1b[>4m";

}  // namespace pc::console
