// The processor's registers and flags, shared by the C++ side's CPU context
// and the instruction-set core, so the two see one machine state.
#pragma once

#include <cstdint>

#include "pc/machine/far_ptr.h"

namespace pc {

enum class Flag : uint16_t {
  Carry = 0x0001,
  Parity = 0x0004,
  Auxiliary = 0x0010,
  Zero = 0x0040,
  Sign = 0x0080,
  Trap = 0x0100,
  Interrupt = 0x0200,
  Direction = 0x0400,
  Overflow = 0x0800,
};

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0, sp = 0;
  uint16_t cs = 0, ip = 0, ds = 0, es = 0, ss = 0;
  uint16_t flags = 0x0002;

  static uint8_t Lo(uint16_t r) { return static_cast<uint8_t>(r); }
  static uint8_t Hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
  static void SetLo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
  static void SetHi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }

  uint8_t AL() const { return Lo(ax); }
  uint8_t AH() const { return Hi(ax); }
  uint8_t BL() const { return Lo(bx); }
  uint8_t BH() const { return Hi(bx); }
  uint8_t CL() const { return Lo(cx); }
  uint8_t CH() const { return Hi(cx); }
  uint8_t DL() const { return Lo(dx); }
  uint8_t DH() const { return Hi(dx); }
  void SetAL(uint8_t v) { SetLo(ax, v); }
  void SetAH(uint8_t v) { SetHi(ax, v); }
  void SetBL(uint8_t v) { SetLo(bx, v); }
  void SetBH(uint8_t v) { SetHi(bx, v); }
  void SetCL(uint8_t v) { SetLo(cx, v); }
  void SetCH(uint8_t v) { SetHi(cx, v); }
  void SetDL(uint8_t v) { SetLo(dx, v); }
  void SetDH(uint8_t v) { SetHi(dx, v); }

  bool Get(Flag f) const { return (flags & static_cast<uint16_t>(f)) != 0; }
  void Set(Flag f, bool on) {
    flags = static_cast<uint16_t>(on ? (flags | static_cast<uint16_t>(f))
                                     : (flags & ~static_cast<uint16_t>(f)));
  }
  bool Carry() const { return Get(Flag::Carry); }
  void SetCarry(bool on) { Set(Flag::Carry, on); }
  bool ZeroFlag() const { return Get(Flag::Zero); }
  void SetZeroFlag(bool on) { Set(Flag::Zero, on); }
  bool InterruptsEnabled() const { return Get(Flag::Interrupt); }

  FarPtr StackTop() const { return FarPtr{sp, ss}; }
};

}  // namespace pc
