// The group opcodes, each a table by ModR/M reg field: group 1 (80h-83h,
// arithmetic with an immediate), group 2 (C0h, C1h, D0h-D3h, shifts and
// rotates), group 3 (F6h, F7h), group 4 (FEh), group 5 (FFh), and the 286's
// 0Fh page as far as real mode reaches it.
#pragma once

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

template <Bus B>
RINGPICK_CPU286_HOT void Core<B>::Group1(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  const auto o = static_cast<alu::Op>(m.Reg());
  if (op == 0x81 || op == 0x83) {
    const uint16_t a = ReadE<uint16_t>(m);
    const uint16_t b =
        op == 0x81 ? Fetch16() : static_cast<uint16_t>(static_cast<int8_t>(Fetch8()));
    const uint16_t result = alu::Arith<uint16_t>(o, r_.flags, a, b);
    if (o != alu::Op::Cmp) WriteE<uint16_t>(m, result);
  } else {  // 80h and its alias 82h
    const uint8_t a = ReadE<uint8_t>(m);
    const uint8_t result = alu::Arith<uint8_t>(o, r_.flags, a, Fetch8());
    if (o != alu::Op::Cmp) WriteE<uint8_t>(m, result);
  }
}

// One case per operation, so each folds to its own straight-line shift.
template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::Group2(const Prefixes& p, uint8_t op) {
  using alu::ShiftOp;
  const ModRm m = DecodeModRm(p, op);
  // Read the operand before an immediate count: the count follows the
  // displacement in the instruction.
  const T value = ReadE<T>(m);
  unsigned count = 1;
  if (op <= 0xC1) {
    count = Fetch8();
  } else if (op >= 0xD2) {
    count = r_.CL();
  }
  count &= 0x1F;  // the 286 masks the count to 5 bits
  if (op <= 0xC1 || op >= 0xD2) cycles_ += count;
  uint16_t& f = r_.flags;
  T result;
  switch (m.Reg()) {
    case 0:
      result = alu::Shift<T>(ShiftOp::Rol, f, value, count);
      break;
    case 1:
      result = alu::Shift<T>(ShiftOp::Ror, f, value, count);
      break;
    case 2:
      result = alu::Shift<T>(ShiftOp::Rcl, f, value, count);
      break;
    case 3:
      result = alu::Shift<T>(ShiftOp::Rcr, f, value, count);
      break;
    case 5:
      result = alu::Shift<T>(ShiftOp::Shr, f, value, count);
      break;
    case 7:
      result = alu::Shift<T>(ShiftOp::Sar, f, value, count);
      break;
    default:  // 4 and 6: SHL
      result = alu::Shift<T>(ShiftOp::Shl, f, value, count);
      break;
  }
  WriteE<T>(m, result);
}

template <Bus B>
template <class T>
void Core<B>::Group3(const Prefixes& p, uint8_t op) {
  constexpr bool kWord = sizeof(T) == 2;
  const ModRm m = DecodeModRm(p, op);
  const T value = ReadE<T>(m);
  switch (m.Reg()) {
    case 0:
    case 1:  // an alias of TEST
      alu::Logic<T>(r_.flags, static_cast<T>(value & Fetch<T>()));
      break;
    case 2:
      WriteE<T>(m, static_cast<T>(~value));
      break;
    case 3:
      WriteE<T>(m, alu::Sub<T>(r_.flags, 0, value, 0));
      break;
    case 4:
    case 5: {
      cycles_ += kWord ? 19 : 11;
      const auto product = m.Reg() == 4 ? alu::Mul<T>(r_.flags, Reg<T>(0), value)
                                        : alu::Imul<T>(r_.flags, Reg<T>(0), value);
      if constexpr (kWord) {
        r_.ax = static_cast<uint16_t>(product);
        r_.dx = static_cast<uint16_t>(product >> 16);
      } else {
        r_.ax = product;
      }
      break;
    }
    case 6:
    case 7: {
      cycles_ += kWord ? 20 : 12;
      using D = typename alu::Width<T>::Double;
      const D dividend =
          kWord ? static_cast<D>((uint32_t{r_.dx} << 16) | r_.ax) : static_cast<D>(r_.ax);
      T quotient = 0;
      T remainder = 0;
      const bool ok = m.Reg() == 6 ? alu::Div<T>(dividend, value, quotient, remainder)
                                   : alu::Idiv<T>(dividend, value, quotient, remainder);
      if (!ok) throw Fault{static_cast<uint8_t>(Exception::DivideError)};
      if constexpr (kWord) {
        r_.ax = quotient;
        r_.dx = remainder;
      } else {
        r_.ax = static_cast<uint16_t>(quotient | (remainder << 8));
      }
      break;
    }
  }
}

template <Bus B>
void Core<B>::Group4(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  if (m.Reg() > 1) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  const uint8_t value = ReadE<uint8_t>(m);
  WriteE<uint8_t>(
      m, m.Reg() == 0 ? alu::Inc<uint8_t>(r_.flags, value) : alu::Dec<uint8_t>(r_.flags, value));
}

template <Bus B>
void Core<B>::Group5(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  switch (m.Reg()) {
    case 0:
      WriteE<uint16_t>(m, alu::Inc<uint16_t>(r_.flags, ReadE<uint16_t>(m)));
      break;
    case 1:
      WriteE<uint16_t>(m, alu::Dec<uint16_t>(r_.flags, ReadE<uint16_t>(m)));
      break;
    case 2: {
      const uint16_t target = ReadE<uint16_t>(m);
      Push(r_.ip);
      r_.ip = target;
      cycles_ += 5;
      break;
    }
    case 4:
      r_.ip = ReadE<uint16_t>(m);
      cycles_ += 5;
      break;
    case 3:
    case 5: {  // far through memory; a register holds no far pointer
      if (!m.Memory()) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      const uint16_t ip = Read<uint16_t>(m.base, m.off);
      const uint16_t cs = Read<uint16_t>(m.base, static_cast<uint16_t>(m.off + 2));
      if (m.Reg() == 3) {
        Push(r_.cs);
        Push(r_.ip);
        cycles_ += 14;
      } else {
        cycles_ += 13;
      }
      r_.cs = cs;
      r_.ip = ip;
      OpenCodeWindow();
      break;
    }
    default:  // 6 and its alias 7: PUSH
      Push(ReadE<uint16_t>(m));
      cycles_ += 3;
      break;
  }
}

// 0Fh: real mode reaches only the descriptor-table registers, the machine
// status word and CLTS; the rest is protected mode's and invalid here.
// LMSW sets MP, EM and TS but never PE: protected mode is not modelled.
template <Bus B>
void Core<B>::Extended(const Prefixes& p) {
  const uint8_t op = Fetch8();
  if (op == 0x06) {  // CLTS
    msw_ = static_cast<uint16_t>(msw_ & ~0x0008);
    return;
  }
  if (op != 0x01) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  const ModRm m = DecodeModRm(p, 0x0F);
  switch (m.Reg()) {
    case 4:  // SMSW
      WriteE<uint16_t>(m, msw_);
      return;
    case 6:  // LMSW
      msw_ = static_cast<uint16_t>(0xFFF0 | (ReadE<uint16_t>(m) & 0x000E));
      return;
    case 5:
    case 7:
      throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  }
  if (!m.Memory()) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  uint16_t& limit = (m.Reg() & 1) ? idtLimit_ : gdtLimit_;
  uint32_t& base = (m.Reg() & 1) ? idtBase_ : gdtBase_;
  const uint16_t off2 = static_cast<uint16_t>(m.off + 2);
  const uint16_t off4 = static_cast<uint16_t>(m.off + 4);
  if (m.Reg() < 2) {  // SGDT, SIDT: the 286 stores FFh in the base's top byte
    Write<uint16_t>(m.base, m.off, limit);
    Write<uint16_t>(m.base, off2, static_cast<uint16_t>(base));
    Write<uint16_t>(m.base, off4, static_cast<uint16_t>(0xFF00 | (base >> 16)));
  } else {  // LGDT, LIDT: a 24-bit base
    const uint16_t newLimit = Read<uint16_t>(m.base, m.off);
    const uint16_t low = Read<uint16_t>(m.base, off2);
    const uint16_t high = Read<uint16_t>(m.base, off4);
    limit = newLimit;
    base = low | (uint32_t{high & 0xFFu} << 16);
  }
}

}  // namespace pc::cpu286
