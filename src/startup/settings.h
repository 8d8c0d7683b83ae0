// Placeholder until the settings module lands: DialerSettings with its
// 67-byte SettingsRecord and working values.
#pragma once

#include <cstdint>

namespace ringpick {

struct DialerSettings {
  uint8_t placeholder;
};

}  // namespace ringpick
