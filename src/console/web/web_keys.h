// Browser keys as the PC's keyboard sends them: KeyboardEvent.code names a
// physical key, so left and right Shift, Ctrl and Alt stay apart and the
// layout the host uses does not matter; the codes are scan code set 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pc::console::web {

// The bytes the keyboard sends when the key `code` goes down (again, for the
// typematic repeat) or up; nothing for keys a PC keyboard lacks. Pause sends
// its whole sequence going down and nothing going up; with Ctrl held it is
// Break.
std::optional<std::vector<uint8_t>> BrowserKeyScanCodes(std::string_view code, bool down,
                                                        bool ctrlHeld);

}  // namespace pc::console::web
