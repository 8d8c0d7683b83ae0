// Byte-based field types for records that live in simulated memory.
//
// Every field is made of bytes, so a record has alignment 1, no padding and the
// exact little-endian layout a DOS program would see; records are reached with
// Memory::Ref<T>() and may sit at any address.
#pragma once

#include <cstdint>
#include <type_traits>

#include "pc/machine/far_ptr.h"

namespace pc {

struct Le16 {
  uint8_t bytes[2];

  constexpr operator uint16_t() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  constexpr Le16& operator=(uint16_t v) {
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  constexpr Le16& operator+=(int v) { return *this = static_cast<uint16_t>(*this + v); }
  constexpr Le16& operator-=(int v) { return *this = static_cast<uint16_t>(*this - v); }
};

struct Le32 {
  uint8_t bytes[4];

  constexpr operator uint32_t() const {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  }
  constexpr Le32& operator=(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
};

// A far pointer as DOS stores it: offset word, then segment word.
struct FarPtrField {
  Le16 offset;
  Le16 segment;

  constexpr operator FarPtr() const { return FarPtr{offset, segment}; }
  constexpr FarPtrField& operator=(FarPtr p) {
    offset = p.offset;
    segment = p.segment;
    return *this;
  }
  constexpr bool IsNull() const { return FarPtr(*this).IsNull(); }
};

// What Memory::Ref accepts: plain bytes, no padding, placeable anywhere.
template <class T>
concept MemoryRecord = std::is_trivially_copyable_v<T> && alignof(T) == 1;

static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && sizeof(FarPtrField) == 4);

}  // namespace pc
