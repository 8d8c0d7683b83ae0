// Real-mode addresses: a segment:offset pair and its 20-bit linear form.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

using Linear = uint32_t;

struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;

  constexpr Linear ToLinear() const { return (Linear{segment} << 4) + offset; }
  constexpr bool IsNull() const { return offset == 0 && segment == 0; }
  constexpr FarPtr Plus(uint16_t bytes) const {
    return FarPtr{static_cast<uint16_t>(offset + bytes), segment};
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;

  // "SSSS:OOOO", as debuggers and fault messages show it.
  std::string ToString() const;
};

constexpr FarPtr MakeFar(uint16_t segment, uint16_t offset) {
  return FarPtr{offset, segment};
}

}  // namespace pc
