// The arithmetic and logic unit: every operation that sets status flags
// computes them here, on a byte or a word, so a flag rule is mended once.
//
// Follows the 80286 programmer's reference for the defined flags; flags the
// chip leaves undefined are set the cheapest consistent way (the recorded
// suite masks them).
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "pc/cpu286/flags.h"

// The per-instruction path (the ALU included) is inlined into the run loop
// whole, so an operation known at its opcode folds to straight-line code.
#define RINGPICK_CPU286_HOT [[gnu::always_inline]] inline

namespace pc::cpu286::alu {

template <class T>
struct Width;
template <>
struct Width<uint8_t> {
  static constexpr unsigned kBits = 8;
  static constexpr uint32_t kSign = 0x80;
  using Signed = int8_t;
  using Double = uint16_t;
};
template <>
struct Width<uint16_t> {
  static constexpr unsigned kBits = 16;
  static constexpr uint32_t kSign = 0x8000;
  using Signed = int16_t;
  using Double = uint32_t;
};

// SF, ZF and PF of a byte, by value.
inline constexpr std::array<uint8_t, 256> kSzp8 = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(kParity[i] | (i == 0 ? kZf : 0) | (i & 0x80 ? kSf : 0));
  }
  return table;
}();

// SF, ZF and PF of a result (PF looks at the low byte only).
template <class T>
inline uint16_t Szp(T result) {
  if constexpr (sizeof(T) == 1) {
    return kSzp8[result];
  } else {
    return static_cast<uint16_t>(kParity[result & 0xFF] | ((result >> 8) & kSf) |
                                 (result == 0 ? kZf : 0));
  }
}

RINGPICK_CPU286_HOT void SetStatus(uint16_t& flags, uint16_t mask, uint16_t bits) {
  flags = static_cast<uint16_t>((flags & ~mask) | bits);
}

// CF, AF and OF of an addition or subtraction, from `chain` = a ^ b ^ r
// (r taken wide): each bit of it is the carry (borrow) into that bit of the
// result, so bit n is CF, bit 4 AF, and OF is the carry into the sign bit
// against the carry out of it.
template <class T>
RINGPICK_CPU286_HOT uint32_t CarryFlags(uint32_t chain) {
  constexpr unsigned n = Width<T>::kBits;
  const uint32_t overflow = ((chain >> n) ^ (chain >> (n - 1))) & 1;
  return ((chain >> n) & 1) | (chain & kAf) | (overflow << 11);
}

template <class T>
RINGPICK_CPU286_HOT T Add(uint16_t& flags, T a, T b, unsigned carryIn) {
  const uint32_t r = uint32_t{a} + b + carryIn;
  const T result = static_cast<T>(r);
  SetStatus(flags, kStatusFlags, static_cast<uint16_t>(Szp(result) | CarryFlags<T>(a ^ b ^ r)));
  return result;
}

template <class T>
RINGPICK_CPU286_HOT T Sub(uint16_t& flags, T a, T b, unsigned borrowIn) {
  const uint32_t r = uint32_t{a} - b - borrowIn;
  const T result = static_cast<T>(r);
  // Wrapped below zero, r has every bit above n set; the chain's bit n is
  // still the borrow out.
  SetStatus(flags, kStatusFlags, static_cast<uint16_t>(Szp(result) | CarryFlags<T>(a ^ b ^ r)));
  return result;
}

template <class T>
RINGPICK_CPU286_HOT T KeepCarry(uint16_t& flags, uint16_t carry, T result) {
  flags = static_cast<uint16_t>((flags & ~kCf) | carry);
  return result;
}

// AND, OR, XOR, TEST: CF and OF clear, AF undefined (left clear).
template <class T>
inline T Logic(uint16_t& flags, T result) {
  SetStatus(flags, kStatusFlags, Szp(result));
  return result;
}

// INC and DEC: ADD or SUB of 1 that keeps CF.
template <class T>
inline T Inc(uint16_t& flags, T a) {
  const uint16_t carry = flags & kCf;
  return KeepCarry(flags, carry, Add<T>(flags, a, 1, 0));
}
template <class T>
inline T Dec(uint16_t& flags, T a) {
  const uint16_t carry = flags & kCf;
  return KeepCarry(flags, carry, Sub<T>(flags, a, 1, 0));
}

// The eight operations of opcodes 00-3F and group 1, in reg-field order:
// ADD OR ADC SBB AND SUB XOR CMP. CMP returns the first operand unchanged.
enum class Op : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp };

template <class T>
inline T Arith(Op op, uint16_t& flags, T a, T b) {
  switch (op) {
    case Op::Add:
      return Add<T>(flags, a, b, 0);
    case Op::Or:
      return Logic<T>(flags, static_cast<T>(a | b));
    case Op::Adc:
      return Add<T>(flags, a, b, flags & kCf);
    case Op::Sbb:
      return Sub<T>(flags, a, b, flags & kCf);
    case Op::And:
      return Logic<T>(flags, static_cast<T>(a & b));
    case Op::Sub:
      return Sub<T>(flags, a, b, 0);
    case Op::Xor:
      return Logic<T>(flags, static_cast<T>(a ^ b));
    case Op::Cmp:
      Sub<T>(flags, a, b, 0);
      return a;
  }
  return a;
}

// Group 2, in reg-field order. /6 is undocumented and shifts as SHL does on
// the 286.
enum class ShiftOp : uint8_t { Rol, Ror, Rcl, Rcr, Shl, Shr, Sal6, Sar };

// `count` is already masked to 5 bits (the 286 does so); a count of 0 changes
// nothing. OF is what the last single-bit step of the count gives (the chip
// shifts bit by bit; the recorded suite checks OF of 8-bit shifts by an
// immediate); AF is undefined and left clear by the shifts.
template <class T>
RINGPICK_CPU286_HOT T Shift(ShiftOp op, uint16_t& flags, T value, unsigned count) {
  if (count == 0) return value;
  constexpr unsigned bits = Width<T>::kBits;
  constexpr uint32_t sign = Width<T>::kSign;
  const uint32_t v = value;
  uint32_t r = 0;
  bool carry = false;
  bool overflow = false;
  switch (op) {
    case ShiftOp::Rol: {
      const unsigned n = count % bits;
      r = static_cast<T>((v << n) | (v >> ((bits - n) % bits)));
      carry = r & 1;
      overflow = ((r & sign) != 0) != carry;
      SetStatus(flags, kCf | kOf, (carry ? kCf : 0) | (overflow ? kOf : 0));
      return static_cast<T>(r);
    }
    case ShiftOp::Ror: {
      const unsigned n = count % bits;
      r = static_cast<T>((v >> n) | (v << ((bits - n) % bits)));
      carry = (r & sign) != 0;
      overflow = (((r << 1) ^ r) & sign) != 0;
      SetStatus(flags, kCf | kOf, (carry ? kCf : 0) | (overflow ? kOf : 0));
      return static_cast<T>(r);
    }
    case ShiftOp::Rcl: {
      r = v;
      carry = flags & kCf;
      for (unsigned i = 0; i < count; ++i) {
        const bool out = (r & sign) != 0;
        r = static_cast<T>((r << 1) | (carry ? 1 : 0));
        carry = out;
      }
      overflow = ((r & sign) != 0) != carry;
      SetStatus(flags, kCf | kOf, (carry ? kCf : 0) | (overflow ? kOf : 0));
      return static_cast<T>(r);
    }
    case ShiftOp::Rcr: {
      r = v;
      carry = flags & kCf;
      for (unsigned i = 0; i < count; ++i) {
        const bool out = r & 1;
        r = (r >> 1) | (carry ? sign : 0);
        carry = out;
      }
      overflow = (((r << 1) ^ r) & sign) != 0;
      SetStatus(flags, kCf | kOf, (carry ? kCf : 0) | (overflow ? kOf : 0));
      return static_cast<T>(r);
    }
    case ShiftOp::Shl:
    case ShiftOp::Sal6: {
      const uint64_t wide = uint64_t{v} << count;
      r = static_cast<T>(wide);
      carry = (wide >> bits) & 1;
      overflow = ((r & sign) != 0) != carry;
      break;
    }
    case ShiftOp::Shr:
      // OF is the sign of the value the last single-bit step shifted.
      r = v >> count;
      carry = (v >> (count - 1)) & 1;
      overflow = ((v >> (count - 1)) & sign) != 0;
      break;
    case ShiftOp::Sar: {
      const int32_t sv = static_cast<typename Width<T>::Signed>(value);
      r = static_cast<T>(sv >> count);
      carry = (sv >> (count - 1)) & 1;
      overflow = false;
      break;
    }
  }
  SetStatus(
      flags, kStatusFlags,
      static_cast<uint16_t>(Szp(static_cast<T>(r)) | (carry ? kCf : 0) | (overflow ? kOf : 0)));
  return static_cast<T>(r);
}

// MUL and IMUL: CF and OF tell whether the upper half carries significance;
// SF, ZF, PF follow the low half (undefined on the chip).
template <class T>
RINGPICK_CPU286_HOT typename Width<T>::Double Mul(uint16_t& flags, T a, T b) {
  using D = typename Width<T>::Double;
  const D product = static_cast<D>(D{a} * D{b});
  const bool upper = (product >> Width<T>::kBits) != 0;
  SetStatus(flags, kStatusFlags,
            static_cast<uint16_t>(Szp(static_cast<T>(product)) | (upper ? kCf | kOf : 0)));
  return product;
}
template <class T>
RINGPICK_CPU286_HOT typename Width<T>::Double Imul(uint16_t& flags, T a, T b) {
  using S = typename Width<T>::Signed;
  using D = typename Width<T>::Double;
  const int32_t product = int32_t{static_cast<S>(a)} * int32_t{static_cast<S>(b)};
  const bool fits = product == static_cast<S>(product);
  SetStatus(flags, kStatusFlags,
            static_cast<uint16_t>(Szp(static_cast<T>(product)) | (fits ? 0 : kCf | kOf)));
  return static_cast<D>(product);
}

// DIV and IDIV of a double-width dividend: false when the chip raises the
// divide error (divisor 0, quotient out of range). Flags are undefined and
// left as they were.
template <class T>
RINGPICK_CPU286_HOT bool Div(typename Width<T>::Double dividend, T divisor, T& quotient,
                             T& remainder) {
  if (divisor == 0) return false;
  const uint32_t q = dividend / divisor;
  if (q > static_cast<T>(~T{0})) return false;
  quotient = static_cast<T>(q);
  remainder = static_cast<T>(dividend % divisor);
  return true;
}
template <class T>
RINGPICK_CPU286_HOT bool Idiv(typename Width<T>::Double dividend, T divisor, T& quotient,
                              T& remainder) {
  using S = typename Width<T>::Signed;
  using SD = std::conditional_t<sizeof(T) == 1, int16_t, int32_t>;
  const int64_t n = static_cast<SD>(dividend);
  const int64_t d = static_cast<S>(divisor);
  if (d == 0) return false;
  const int64_t q = n / d;
  constexpr int64_t kMax = (int64_t{1} << (Width<T>::kBits - 1)) - 1;
  if (q > kMax || q < -kMax - 1) return false;
  quotient = static_cast<T>(q);
  remainder = static_cast<T>(n % d);
  return true;
}

// DAA and DAS: AL adjusted after a packed-BCD addition or subtraction.
RINGPICK_CPU286_HOT uint8_t DecimalAdjust(uint16_t& flags, uint8_t al, bool subtract) {
  const uint8_t old = al;
  const bool oldCarry = flags & kCf;
  const int sign = subtract ? -1 : 1;
  bool carry = false;
  bool aux = false;
  if ((al & 0x0F) > 9 || (flags & kAf)) {
    carry = oldCarry || (subtract ? al < 6 : al > 0xF9);
    al = static_cast<uint8_t>(al + sign * 6);
    aux = true;
  }
  if (old > 0x99 || oldCarry) {
    al = static_cast<uint8_t>(al + sign * 0x60);
    carry = true;
  }
  SetStatus(flags, kStatusFlags,
            static_cast<uint16_t>(Szp(al) | (carry ? kCf : 0) | (aux ? kAf : 0)));
  return al;
}
RINGPICK_CPU286_HOT uint8_t Daa(uint16_t& flags, uint8_t al) {
  return DecimalAdjust(flags, al, false);
}
RINGPICK_CPU286_HOT uint8_t Das(uint16_t& flags, uint8_t al) {
  return DecimalAdjust(flags, al, true);
}

// AAA and AAS: AX adjusted after an unpacked-BCD addition or subtraction, as
// the 286 does it (AAA adds 106h to AX; AAS takes 6 from AX and 1 from AH).
RINGPICK_CPU286_HOT uint16_t AsciiAdjust(uint16_t& flags, uint16_t ax, bool subtract) {
  const bool adjust = (ax & 0x0F) > 9 || (flags & kAf);
  if (adjust) ax = static_cast<uint16_t>(subtract ? ax - 0x106 : ax + 0x106);
  ax = static_cast<uint16_t>(ax & 0xFF0F);
  SetStatus(flags, kStatusFlags,
            static_cast<uint16_t>(Szp(static_cast<uint8_t>(ax)) | (adjust ? kCf | kAf : 0)));
  return ax;
}
RINGPICK_CPU286_HOT uint16_t Aaa(uint16_t& flags, uint16_t ax) {
  return AsciiAdjust(flags, ax, false);
}
RINGPICK_CPU286_HOT uint16_t Aas(uint16_t& flags, uint16_t ax) {
  return AsciiAdjust(flags, ax, true);
}

}  // namespace pc::cpu286::alu
