// Placeholder until the dialing modules land: the dial sequence's state, the
// modem command text, the serial port table, the configuration path.
#pragma once

#include <cstdint>

namespace ringpick {

struct DialState {
  uint8_t placeholder;
};

}  // namespace ringpick
