// Virtual time's unit: microseconds.
#pragma once

#include <cstdint>

namespace pc {

using Micros = uint64_t;

constexpr Micros kMicrosPerMs = 1000;
constexpr Micros kMicrosPerSecond = 1000000;

}  // namespace pc
