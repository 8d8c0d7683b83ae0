// The core's bus access: code fetch at CS:IP, data by segment base and
// offset, the stack, and the register file by encoding number.
//
// A word at offset FFFFh raises exception 13 on the 286 instead of wrapping;
// a value is written only after every check of its instruction passed, so a
// faulting instruction can be restarted.
#pragma once

#include <bit>
#include <cstring>

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

static_assert(std::endian::native == std::endian::little,
              "byte registers are reached inside the word registers");

// The code segment's window, looked up again when CS may have changed: by
// a far transfer or an interrupt here, or by the platform between runs and
// in bus callbacks (each followed by BetweenInstructions before the next
// fetch). It depends on CS alone, so a nested run leaves it valid.
template <Bus B>
RINGPICK_CPU286_HOT void Core<B>::OpenCodeWindow() {
  if constexpr (CodeWindowBus<B>) {
    if (r_.cs != codeCs_) [[unlikely]] {
      codeCs_ = r_.cs;
      code_ = bus_.CodeWindow(SegBase(kCs));
    }
  }
}

template <Bus B>
RINGPICK_CPU286_HOT uint8_t Core<B>::Fetch8() {
  const uint16_t ip = r_.ip;
  r_.ip = static_cast<uint16_t>(ip + 1);
  if (code_ != nullptr) [[likely]]
    return code_[ip];
  return bus_.Read8(SegBase(kCs) + ip);
}

template <Bus B>
RINGPICK_CPU286_HOT uint16_t Core<B>::Fetch16() {
  const uint16_t ip = r_.ip;
  if (ip != 0xFFFF) [[likely]] {
    r_.ip = static_cast<uint16_t>(ip + 2);
    if (code_ != nullptr) [[likely]] {
      uint16_t value;
      std::memcpy(&value, code_ + ip, 2);
      return value;
    }
    return bus_.Read16(SegBase(kCs) + ip);
  }
  const uint8_t lo = Fetch8();
  return static_cast<uint16_t>(lo | (Fetch8() << 8));
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT T Core<B>::Fetch() {
  if constexpr (sizeof(T) == 1) {
    return Fetch8();
  } else {
    return Fetch16();
  }
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT T Core<B>::Read(uint32_t base, uint16_t off) {
  if constexpr (sizeof(T) == 1) {
    return bus_.Read8(base + off);
  } else {
    if (off == 0xFFFF) [[unlikely]]
      throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
    return bus_.Read16(base + off);
  }
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::Write(uint32_t base, uint16_t off, T value) {
  if constexpr (sizeof(T) == 1) {
    bus_.Write8(base + off, value);
  } else {
    if (off == 0xFFFF) [[unlikely]]
      throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
    bus_.Write16(base + off, value);
  }
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT T& Core<B>::Reg(unsigned index) {
  if constexpr (sizeof(T) == 1) {
    return *reg8_[index];
  } else {
    return *reg16_[index];
  }
}

template <Bus B>
RINGPICK_CPU286_HOT void Core<B>::Push(uint16_t value) {
  const uint16_t sp = static_cast<uint16_t>(r_.sp - 2);
  Write<uint16_t>(SegBase(kSs), sp, value);
  r_.sp = sp;
}

template <Bus B>
RINGPICK_CPU286_HOT uint16_t Core<B>::Pop() {
  const uint16_t value = Read<uint16_t>(SegBase(kSs), r_.sp);
  r_.sp = static_cast<uint16_t>(r_.sp + 2);
  return value;
}

// A port access may have raised a request (a device brought up to date).
template <Bus B>
RINGPICK_CPU286_HOT void Core<B>::PortAccessed() {
  checkInterrupts_ = true;
  until_ = 0;
}

}  // namespace pc::cpu286
