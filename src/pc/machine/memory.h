// The PC's address space: 1 MiB of conventional and upper memory plus the
// 64 KiB above it that FFFF:FFFF can reach with the A20 line on. With the
// gate off (as at power-on) addresses wrap at 1 MiB, as programs of the 8086
// era rely on.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/machine/far_ptr.h"
#include "pc/machine/records.h"

namespace pc {

class Memory {
 public:
  static constexpr Linear kSize = 0x110000;

  Memory();

  // The A20 gate: whether address line 20 reaches memory.
  void SetA20(bool on) { a20Mask_ = on ? kA20On : kA20Off; }
  bool A20() const { return a20Mask_ == kA20On; }

  uint8_t Read8(Linear a) const { return bytes_[Wrap(a)]; }
  void Write8(Linear a, uint8_t v) { bytes_[Wrap(a)] = v; }
  // A word is one access unless it straddles the end of the address space
  // or the A20 wrap; the processor core reads most of its operands here.
  uint16_t Read16(Linear a) const {
    Linear w = Wrap(a);
    if (w + 1 < kSize && ((w + 1) & a20Mask_) == w + 1) [[likely]] {
      uint16_t v;
      std::memcpy(&v, bytes_.data() + w, 2);
      return v;
    }
    return static_cast<uint16_t>(Read8(a) | (Read8(a + 1) << 8));
  }
  void Write16(Linear a, uint16_t v) {
    Linear w = Wrap(a);
    if (w + 1 < kSize && ((w + 1) & a20Mask_) == w + 1) [[likely]] {
      std::memcpy(bytes_.data() + w, &v, 2);
      return;
    }
    Write8(a, static_cast<uint8_t>(v));
    Write8(a + 1, static_cast<uint8_t>(v >> 8));
  }
  uint32_t Read32(Linear a) const { return Read16(a) | (uint32_t{Read16(a + 2)} << 16); }
  void Write32(Linear a, uint32_t v) {
    Write16(a, static_cast<uint16_t>(v));
    Write16(a + 2, static_cast<uint16_t>(v >> 16));
  }

  uint8_t Read8(FarPtr p) const { return Read8(p.ToLinear()); }
  void Write8(FarPtr p, uint8_t v) { Write8(p.ToLinear(), v); }
  uint16_t Read16(FarPtr p) const { return Read16(p.ToLinear()); }
  void Write16(FarPtr p, uint16_t v) { Write16(p.ToLinear(), v); }
  FarPtr ReadFar(Linear a) const { return FarPtr{Read16(a), Read16(a + 2)}; }
  void WriteFar(Linear a, FarPtr p) {
    Write16(a, p.offset);
    Write16(a + 2, p.segment);
  }

  // Interrupt vector table at 0000:0000.
  FarPtr Vector(uint8_t n) const { return ReadFar(Linear{n} * 4); }
  void SetVector(uint8_t n, FarPtr p) { WriteFar(Linear{n} * 4, p); }

  // The bytes and the gate's address mask, for the processor core's bus,
  // which reads and writes through them as Read8 and Write8 do.
  struct Direct {
    uint8_t* bytes;
    const Linear* a20Mask;
  };
  Direct DirectAccess() { return Direct{bytes_.data(), &a20Mask_}; }
  static Linear WrapWith(Linear a, Linear mask) {
    a &= mask;
    return a < kSize ? a : a - kSize;
  }

  // A contiguous view; the range must lie inside the address space.
  std::span<uint8_t> Span(Linear a, size_t n);
  std::span<const uint8_t> Span(Linear a, size_t n) const;
  void Fill(Linear a, size_t n, uint8_t v);
  void CopyIn(Linear a, std::span<const uint8_t> data);
  void CopyOut(Linear a, std::span<uint8_t> out) const;

  // A zero-terminated string (at most maxLen characters) as DOS passes paths.
  std::string ReadAsciiz(FarPtr p, size_t maxLen = 128) const;
  void WriteAsciiz(FarPtr p, std::string_view s);

  // Whether `n` bytes at `a` lie inside the address space. A far pointer
  // read from guest memory is checked with it before a record is reached
  // through it, so junk is a "not found", never a fault of the whole PC.
  static bool Holds(Linear a, size_t n) { return a <= kSize && n <= kSize - a; }
  template <MemoryRecord T>
  static bool Holds(FarPtr p) {
    return Holds(p.ToLinear(), sizeof(T));
  }

  // A record in place. The record must fit inside the address space.
  template <MemoryRecord T>
  T& Ref(Linear a) {
    CheckRange(a, sizeof(T));
    return *reinterpret_cast<T*>(bytes_.data() + a);
  }
  template <MemoryRecord T>
  const T& Ref(Linear a) const {
    CheckRange(a, sizeof(T));
    return *reinterpret_cast<const T*>(bytes_.data() + a);
  }
  template <MemoryRecord T>
  T& Ref(FarPtr p) {
    return Ref<T>(p.ToLinear());
  }
  template <MemoryRecord T>
  const T& Ref(FarPtr p) const {
    return Ref<T>(p.ToLinear());
  }

  void Clear();

 private:
  static constexpr Linear kA20On = 0x1FFFFF;
  static constexpr Linear kA20Off = 0x0FFFFF;
  Linear Wrap(Linear a) const { return WrapWith(a, a20Mask_); }
  void CheckRange(Linear a, size_t n) const;

  std::vector<uint8_t> bytes_;
  Linear a20Mask_ = kA20Off;
};

}  // namespace pc
