// Clock counts of the 80286 in real mode, from the public instruction timing
// table, reduced to what a cheap count needs:
//
// - `kCycles[op]` is the register form of each opcode (the form without a
//   memory operand); `kMemoryExtra[op]` is added when the ModR/M operand is in
//   memory (the table's "m" column minus the "r" one).
// - Control transfers add `kTakenExtra` when the jump is taken (the table's
//   "+m", the refill of the prefetch queue, taken as its usual 4).
// - Repeated string instructions count their per-element cost each element.
// - Multiply, divide and shifts by count add their operand-size or count cost
//   where they execute; the table cannot know the count.
// Wait states, the prefetch queue and the bus are not modelled: a 12 MHz
// 286 with zero-wait memory.
#pragma once

#include <array>
#include <cstdint>

namespace pc::cpu286 {

inline constexpr uint8_t kTakenExtra = 4;

// clang-format off
inline constexpr std::array<uint8_t, 256> kCycles = {
//  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    2,  2,  2,  2,  3,  3,  3,  5,  2,  2,  2,  2,  3,  3,  3,  2,  // 0
    2,  2,  2,  2,  3,  3,  3,  5,  2,  2,  2,  2,  3,  3,  3,  5,  // 1
    2,  2,  2,  2,  3,  3,  0,  3,  2,  2,  2,  2,  3,  3,  0,  3,  // 2
    2,  2,  2,  2,  3,  3,  0,  3,  2,  2,  2,  2,  3,  3,  0,  3,  // 3
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  // 4
    3,  3,  3,  3,  3,  3,  3,  3,  5,  5,  5,  5,  5,  5,  5,  5,  // 5
   17, 19, 13,  2,  2,  2,  2,  2,  3, 21,  3, 21,  5,  5,  5,  5,  // 6
    3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  // 7
    3,  3,  3,  3,  2,  2,  3,  3,  2,  2,  2,  2,  2,  3,  2,  5,  // 8
    3,  3,  3,  3,  3,  3,  3,  3,  2,  2, 13,  3,  3,  5,  2,  2,  // 9
    5,  5,  3,  3,  5,  5,  8,  8,  3,  3,  3,  3,  5,  5,  7,  7,  // A
    2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  // B
    5,  5, 11, 11,  7,  7,  2,  2, 11,  5, 15, 15, 23, 23,  3, 17,  // C
    2,  2,  5,  5, 16, 14,  2,  5,  9,  9,  9,  9,  9,  9,  9,  9,  // D
    4,  4,  4,  4,  5,  5,  3,  3,  7,  7, 11,  7,  5,  5,  3,  3,  // E
    0,  0,  0,  0,  2,  2,  3,  3,  2,  2,  2,  2,  2,  2,  2,  2,  // F
};

inline constexpr std::array<uint8_t, 256> kMemoryExtra = {
//  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    5,  5,  5,  5,  0,  0,  0,  0,  5,  5,  5,  5,  0,  0,  0,  0,  // 0
    5,  5,  5,  5,  0,  0,  0,  0,  5,  5,  5,  5,  0,  0,  0,  0,  // 1
    5,  5,  5,  5,  0,  0,  0,  0,  5,  5,  5,  5,  0,  0,  0,  0,  // 2
    5,  5,  5,  5,  0,  0,  0,  0,  4,  4,  4,  4,  0,  0,  0,  0,  // 3
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 4
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 5
    0,  0,  0,  0,  0,  0,  0,  0,  0,  3,  0,  3,  0,  0,  0,  0,  // 6
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 7
    4,  4,  4,  4,  4,  4,  2,  2,  1,  1,  3,  3,  1,  0,  3,  0,  // 8
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 9
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // A
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // B
    3,  3,  0,  0,  0,  0,  1,  1,  0,  0,  0,  0,  0,  0,  0,  0,  // C
    5,  5,  3,  3,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // D
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // E
    0,  0,  0,  0,  0,  0,  3,  3,  0,  0,  0,  0,  0,  0,  5,  5,  // F
};
// clang-format on

// Per-element cost of a repeated string instruction, by opcode A4-AF, 6C-6F.
inline constexpr uint8_t RepeatCycles(uint8_t op) {
  switch (op) {
    case 0xA4:
    case 0xA5:
    case 0xAC:
    case 0xAD:
      return 4;
    case 0xAA:
    case 0xAB:
      return 3;
    case 0xA6:
    case 0xA7:
      return 9;
    case 0xAE:
    case 0xAF:
      return 8;
    default:
      return 4;  // INS, OUTS
  }
}

// Interrupt or exception entry: push FLAGS, CS, IP and load the vector.
inline constexpr uint8_t kInterruptCycles = 23;

}  // namespace pc::cpu286
