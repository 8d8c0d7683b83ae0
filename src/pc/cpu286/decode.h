// Instruction shapes, for the one check that needs an instruction's length
// before it executes: no 286 instruction may be longer than 10 bytes
// (exception 13), and only a run of prefixes can make one so.
#pragma once

#include <array>
#include <cstdint>

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

// Opcodes followed by a ModR/M byte.
inline constexpr std::array<bool, 256> kHasModRm = [] {
  std::array<bool, 256> table{};
  for (unsigned row = 0; row < 0x40; row += 8) {
    for (unsigned i = 0; i < 4; ++i) table[row + i] = true;
  }
  for (unsigned op :
       {0x62, 0x63, 0x69, 0x6B, 0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC7, 0xF6, 0xF7, 0xFE, 0xFF}) {
    table[op] = true;
  }
  for (unsigned op = 0x80; op <= 0x8F; ++op) table[op] = true;
  for (unsigned op = 0xD0; op <= 0xD3; ++op) table[op] = true;
  for (unsigned op = 0xD8; op <= 0xDF; ++op) table[op] = true;
  return table;
}();

// Immediate and direct-address bytes after the opcode and ModR/M operand
// (F6h and F7h carry one only for TEST, reg field 0 or 1).
inline constexpr std::array<uint8_t, 256> kImmediateBytes = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned row = 0; row < 0x40; row += 8) {
    table[row + 4] = 1;
    table[row + 5] = 2;
  }
  for (unsigned op = 0x70; op <= 0x7F; ++op) table[op] = 1;
  for (unsigned op = 0xB0; op <= 0xB7; ++op) table[op] = 1;
  for (unsigned op = 0xB8; op <= 0xBF; ++op) table[op] = 2;
  for (unsigned op = 0xE0; op <= 0xE7; ++op) table[op] = 1;
  for (unsigned op :
       {0x6A, 0x6B, 0x80, 0x82, 0x83, 0xA8, 0xC0, 0xC1, 0xC6, 0xCD, 0xD4, 0xD5, 0xEB}) {
    table[op] = 1;
  }
  for (unsigned op :
       {0x68, 0x69, 0x81, 0xA0, 0xA1, 0xA2, 0xA3, 0xA9, 0xC2, 0xC7, 0xCA, 0xE8, 0xE9}) {
    table[op] = 2;
  }
  table[0xC8] = 3;
  table[0x9A] = 4;
  table[0xEA] = 4;
  return table;
}();

// Bytes of displacement a ModR/M byte brings.
inline constexpr unsigned DisplacementBytes(uint8_t modrm) {
  const unsigned mod = modrm >> 6;
  if (mod == 1) return 1;
  if (mod == 2) return 2;
  if (mod == 0 && (modrm & 7) == 6) return 2;
  return 0;
}

// `op` has just been fetched after `prefixCount` prefixes; CS:IP points past
// it. Reads ahead without fetching.
template <Bus B>
void Core<B>::CheckLength(uint8_t op, unsigned prefixCount) {
  const uint32_t cs = SegBase(kCs);
  uint16_t at = r_.ip;
  unsigned length = prefixCount + 1;
  if (op == 0x0F) {
    const uint8_t second = bus_.Read8(cs + at);
    at = static_cast<uint16_t>(at + 1);
    ++length;
    if (second > 0x03) {
      if (length > 10) throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
      return;
    }
  }
  if (op == 0x0F || kHasModRm[op]) {
    const uint8_t modrm = bus_.Read8(cs + at);
    length += 1 + DisplacementBytes(modrm);
    if ((op == 0xF6 || op == 0xF7) && ((modrm >> 3) & 7) < 2) length += op == 0xF6 ? 1 : 2;
  }
  if (op != 0x0F) length += kImmediateBytes[op];
  if (length > 10) throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
}

}  // namespace pc::cpu286
