// The flags word as the 80286 keeps it in real mode, and the parity table
// every result's PF comes from.
#pragma once

#include <array>
#include <cstdint>

namespace pc::cpu286 {

inline constexpr uint16_t kCf = 0x0001;
inline constexpr uint16_t kPf = 0x0004;
inline constexpr uint16_t kAf = 0x0010;
inline constexpr uint16_t kZf = 0x0040;
inline constexpr uint16_t kSf = 0x0080;
inline constexpr uint16_t kTf = 0x0100;
inline constexpr uint16_t kIf = 0x0200;
inline constexpr uint16_t kDf = 0x0400;
inline constexpr uint16_t kOf = 0x0800;

// The six status flags an arithmetic result sets.
inline constexpr uint16_t kStatusFlags = kCf | kPf | kAf | kZf | kSf | kOf;

// Real mode cannot set IOPL and NT (bits 12-15); bit 1 always reads 1, bits 3
// and 5 always 0.
inline constexpr uint16_t RealModeFlags(uint16_t value) {
  return static_cast<uint16_t>((value & 0x0FD5) | 0x0002);
}

// PF for each low result byte: set when the byte has an even number of ones.
inline constexpr std::array<uint8_t, 256> kParity = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned ones = 0;
    for (unsigned b = i; b != 0; b >>= 1) ones += b & 1;
    table[i] = (ones % 2 == 0) ? kPf : 0;
  }
  return table;
}();

}  // namespace pc::cpu286
