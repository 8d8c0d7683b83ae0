// One instruction: prefixes, then the opcode table (one case per opcode;
// group opcodes go on to their reg-field tables in groups.h, string
// instructions to strings.h).
#pragma once

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

// The upper three bits of `code` choose one of eight tests and bit 0 inverts the answer, so each
// pair of neighbouring jump opcodes shares a case. Opcode 75h passes 5: 5 >> 1 is 2, the ZF test,
// and the set low bit turns it round, so the jump is taken when ZF is clear. `result` has to be a
// bool, since the last line compares it with another bool and a raw mask such as 0x40 would not
// match.
template <Bus B>
RINGPICK_CPU286_HOT bool Core<B>::Condition(uint8_t code) const {
  const uint16_t f = r_.flags;
  bool result = false;
  switch (code >> 1) {
    case 0:  // O
      result = f & kOf;
      break;
    case 1:  // B
      result = f & kCf;
      break;
    case 2:  // Z
      result = f & kZf;
      break;
    case 3:  // BE
      result = f & (kCf | kZf);
      break;
    case 4:  // S
      result = f & kSf;
      break;
    case 5:  // P
      result = f & kPf;
      break;
    case 6:  // L
      // SF and OF are different bits of the word, so each is reduced to true or false before the
      // two are compared; signed "less" is the case where they differ.
      result = ((f & kSf) != 0) != ((f & kOf) != 0);
      break;
    case 7:  // LE
      result = (f & kZf) || (((f & kSf) != 0) != ((f & kOf) != 0));
      break;
  }
  return result != ((code & 1) != 0);
}

// The displacement byte is fetched even when the jump is not taken, because the fetch is what
// moves IP past it. The target counts from the IP after that byte and wraps at 64K: EB FE at
// offset 0100h leaves IP at 0102h, and adding -2 gives 0100h again.
template <Bus B>
RINGPICK_CPU286_HOT void Core<B>::JumpShort(bool taken) {
  const int8_t disp = static_cast<int8_t>(Fetch8());
  if (taken) {
    r_.ip = static_cast<uint16_t>(r_.ip + disp);
    cycles_ += kTakenExtra;
  }
}

// Operation with the ModR/M operand on the left and the register on the right. The operation and
// the width are template arguments, so the test for CMP is settled at compile time; CMP keeps the
// flags and drops the result, leaving its left operand unwritten.
template <Bus B>
template <alu::Op O, class T>
RINGPICK_CPU286_HOT void Core<B>::ArithEG(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  const T result = alu::Arith<T>(O, r_.flags, ReadE<T>(m), Reg<T>(m.Reg()));
  if constexpr (O != alu::Op::Cmp) WriteE<T>(m, result);
}

// The mirror of ArithEG: the register is the left operand and the destination. Operand order
// matters for SUB, SBB and CMP, so the two cannot be merged by swapping arguments.
template <Bus B>
template <alu::Op O, class T>
RINGPICK_CPU286_HOT void Core<B>::ArithGE(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  T& dst = Reg<T>(m.Reg());
  const T result = alu::Arith<T>(O, r_.flags, dst, ReadE<T>(m));
  if constexpr (O != alu::Op::Cmp) dst = result;
}

// The AND is computed for the flags alone; neither operand is written.
template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::TestEG(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  alu::Logic<T>(r_.flags, static_cast<T>(ReadE<T>(m) & Reg<T>(m.Reg())));
}

// The old ModR/M operand is held in `value` because WriteE overwrites it before the register takes
// it. The register is assigned last, since WriteE still needs its old contents.
template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::ExchangeEG(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  const T value = ReadE<T>(m);
  WriteE<T>(m, Reg<T>(m.Reg()));
  Reg<T>(m.Reg()) = value;
}

// MOV leaves the flags alone, and the destination is written without being read first.
template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::MoveEG(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  WriteE<T>(m, Reg<T>(m.Reg()));
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::MoveGE(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  Reg<T>(m.Reg()) = ReadE<T>(m);
}

// LES, LDS: a register form has no far pointer to load.
template <Bus B>
void Core<B>::LoadFarPointer(const Prefixes& p, uint8_t op, uint8_t seg) {
  const ModRm m = DecodeModRm(p, op);
  if (!m.Memory()) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  // Both words are read before either register changes, so a fault on the second read leaves the
  // destination register and the segment register as they were when the instruction is restarted.
  const uint16_t off = Read<uint16_t>(m.base, m.off);
  // The selector's offset wraps within the segment: with the pointer at FFFEh the selector comes
  // from offset 0000h.
  const uint16_t selector = Read<uint16_t>(m.base, static_cast<uint16_t>(m.off + 2));
  Reg<uint16_t>(m.Reg()) = off;
  *seg_[seg] = selector;
}

// MOV Sreg, Ew: CS and the encodings past DS are invalid on the 286.
template <Bus B>
void Core<B>::MoveToSegment(const Prefixes& p, uint8_t op) {
  const ModRm m = DecodeModRm(p, op);
  // The reg field runs from 0 to 7 but only 0 to 3 name segment registers, so the check must come
  // before `seg_` is indexed.
  if (m.Reg() > kDs || m.Reg() == kCs) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  *seg_[m.Reg()] = ReadE<uint16_t>(m);
  // On x86 a load of SS holds off interrupts until the next instruction is done, so that a program
  // can set SP to match without an interrupt pushing onto a half-changed stack. POP SS sets the
  // same two members.
  if (m.Reg() == kSs) {
    shadow_ = true;
    until_ = 0;
  }
}

// ENTER: the 286 takes the nesting level modulo 32.
template <Bus B>
void Core<B>::Enter() {
  // Example: ENTER 8,2 with SP = 0100h and BP = 0200h. The push puts SP at 00FEh, which becomes
  // `frame`; one outer frame pointer is copied from SS:01FEh (SP = 00FCh), `frame` is pushed (SP =
  // 00FAh), BP becomes 00FEh and SP ends at 00F2h.
  const uint16_t size = Fetch16();
  const uint8_t level = Fetch8() & 0x1F;
  Push(r_.bp);
  const uint16_t frame = r_.sp;
  if (level > 0) {
    const uint32_t ss = SegBase(kSs);
    // The loop copies level - 1 pointers from the caller's frame, walking BP down as it goes; the
    // last entry is this frame's own pointer, pushed below. At level 1 nothing is copied.
    for (uint8_t i = 1; i < level; ++i) {
      r_.bp = static_cast<uint16_t>(r_.bp - 2);
      Push(Read<uint16_t>(ss, r_.bp));
      cycles_ += 4;
    }
    Push(frame);
    cycles_ += 4;
  }
  // BP has been used as the read pointer in the loop, so it takes the new frame's address only
  // now.
  r_.bp = frame;
  r_.sp = static_cast<uint16_t>(r_.sp - size);
}

// Runs one whole instruction and turns a thrown Fault into an exception entry. Only IP is put
// back: whatever else a handler changed before throwing stays changed, so a handler that can fault
// should do its checks and reads before it alters registers. Clocks already added for the opcode
// also stay, with the entry cost on top.
template <Bus B>
RINGPICK_CPU286_HOT void Core<B>::Step() {
  const uint16_t start = r_.ip;
  try {
    // Counted before execution, so an instruction that faults is counted too.
    ++instructions_;
    Execute<true>(Fetch8(), start, Prefixes{}, 0);
  } catch (const Fault& fault) {
    // The 286 reports every exception at the faulting instruction.
    r_.ip = start;
    Interrupt(fault.vector);
    cycles_ += kInterruptCycles;
  }
}

// The six regular encodings of one arithmetic operation, as offsets from its first opcode: two
// with the ModR/M operand on the left, two with the register on the left, then AL and AX with an
// immediate, byte form before word form each time. With `first` = 28h, opcode 2Bh becomes ArithGE
// for a 16-bit Sub. The text uses `p` and `op`, so it works only inside Execute.
#define RINGPICK_CPU286_ARITH(first, O)                            \
  case first + 0:                                                  \
    ArithEG<O, uint8_t>(p, op);                                    \
    break;                                                         \
  case first + 1:                                                  \
    ArithEG<O, uint16_t>(p, op);                                   \
    break;                                                         \
  case first + 2:                                                  \
    ArithGE<O, uint8_t>(p, op);                                    \
    break;                                                         \
  case first + 3:                                                  \
    ArithGE<O, uint16_t>(p, op);                                   \
    break;                                                         \
  case first + 4:                                                  \
    r_.SetAL(alu::Arith<uint8_t>(O, r_.flags, r_.AL(), Fetch8())); \
    break;                                                         \
  case first + 5:                                                  \
    r_.ax = alu::Arith<uint16_t>(O, r_.flags, r_.ax, Fetch16());   \
    break;

// The first opcode byte runs in the hot copy of the table, with no
// prefixes (so their checks fold away); a prefix goes on in the second copy,
// out of line, which takes the rest of the instruction.
template <Bus B>
void Core<B>::ExecutePrefixed(uint8_t op, uint16_t start, Prefixes p, unsigned prefixCount) {
  // The `false` copy loops on further prefixes by itself and does not call back here, so the
  // nesting stays one call deep however many prefixes follow.
  Execute<false>(op, start, p, prefixCount);
}

// On entry `op` has been fetched and IP points past it, while `start` is the offset of the
// instruction's first byte, prefixes included. `p` collects the prefixes seen so far and
// `prefixCount` their number. Cases end with `break` and return; prefixes jump to the label at the
// bottom, which fetches the next byte and dispatches again.
template <Bus B>
template <bool kFirst>
RINGPICK_CPU286_HOT void Core<B>::Execute(uint8_t op, uint16_t start, Prefixes p,
                                          unsigned prefixCount) {
  using alu::Op;
dispatch:
  __attribute__((unused));  // the hot copy leaves by ExecutePrefixed instead
  // Runs once for each byte dispatched. Prefix bytes have 0 in `kCycles`, so they add nothing
  // here; an F1h at the start of an instruction adds its clock in its own case.
  cycles_ += kCycles[op];
  switch (op) {
    // Prefixes, in any order and number.
    case 0x26:
      // A later segment prefix replaces an earlier one: 26h 2Eh leaves CS in force.
      p.seg = kEs;
      goto prefix;
    case 0x2E:
      p.seg = kCs;
      goto prefix;
    case 0x36:
      p.seg = kSs;
      goto prefix;
    case 0x3E:
      p.seg = kDs;
      goto prefix;
    case 0xF1:
      // The platform's escape when F1h begins the instruction; it sees CS:IP
      // at the F1h byte. Declined, F1h is an alias of LOCK.
      if (prefixCount == 0) {
        cycles_ += 1;
        // The opcode fetch has already moved IP to start + 1, so it is set back for the bus to
        // see.
        r_.ip = start;
        if (bus_.Escape(SegBase(kCs) + start)) {
          // An accepted escape is the whole instruction: the method returns without dispatching
          // anything more and without touching IP again.
          checkInterrupts_ = true;
          until_ = 0;
          return;
        }
        // IP is set from `start` again, not just incremented, so the decode goes on right after
        // the F1h byte.
        r_.ip = static_cast<uint16_t>(start + 1);
        OpenCodeWindow();
      }
      goto prefix;
    case 0xF0:
      // LOCK changes nothing in `p`; it only counts towards the instruction's length.
      goto prefix;
    case 0xF2:
    case 0xF3:
      // The opcode itself is stored, so F2h and F3h stay distinguishable later; the last one wins.
      p.rep = op;
      goto prefix;

      RINGPICK_CPU286_ARITH(0x00, Op::Add)
      RINGPICK_CPU286_ARITH(0x08, Op::Or)
      RINGPICK_CPU286_ARITH(0x10, Op::Adc)
      RINGPICK_CPU286_ARITH(0x18, Op::Sbb)
      RINGPICK_CPU286_ARITH(0x20, Op::And)
      RINGPICK_CPU286_ARITH(0x28, Op::Sub)
      RINGPICK_CPU286_ARITH(0x30, Op::Xor)
      RINGPICK_CPU286_ARITH(0x38, Op::Cmp)

    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
      // Bits 3 and 4 of these opcodes are the segment number: 06h gives 0 (ES), 0Eh 1 (CS), 16h 2
      // (SS) and 1Eh 3 (DS). The pops use the same rule, with no 0Fh among them because that byte
      // opens the extended opcodes.
      Push(*seg_[op >> 3]);
      break;
    case 0x07:
    case 0x17:
    case 0x1F:
      *seg_[op >> 3] = Pop();
      if (op == 0x17) {
        shadow_ = true;
        until_ = 0;
      }
      break;
    case 0x0F:
      Extended(p);
      break;
    case 0x27:
      r_.SetAL(alu::Daa(r_.flags, r_.AL()));
      break;
    case 0x2F:
      r_.SetAL(alu::Das(r_.flags, r_.AL()));
      break;
    case 0x37:
      r_.ax = alu::Aaa(r_.flags, r_.ax);
      break;
    case 0x3F:
      r_.ax = alu::Aas(r_.flags, r_.ax);
      break;

    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
      // On x86 INC and DEC leave CF as it was, so an Arith call with 1 would not be a replacement.
      Reg<uint16_t>(op & 7) = alu::Inc<uint16_t>(r_.flags, Reg<uint16_t>(op & 7));
      break;
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4E:
    case 0x4F:
      Reg<uint16_t>(op & 7) = alu::Dec<uint16_t>(r_.flags, Reg<uint16_t>(op & 7));
      break;
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
      Push(Reg<uint16_t>(op & 7));  // PUSH SP pushes the value before the push
      break;
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F: {
      // The word is popped into a local first. For POP SP the assignment then comes after SP has
      // been raised, and the popped value stands.
      const uint16_t value = Pop();
      Reg<uint16_t>(op & 7) = value;
      break;
    }

    // SP moves only after all eight writes, so a fault part way leaves it unchanged for the
    // restart. With SP = 0100h, AX goes to 00FEh, DI to 00F0h, the stored SP is 0100h and SP ends
    // at 00F0h.
    case 0x60: {  // PUSHA
      const uint16_t sp = r_.sp;
      const uint32_t ss = SegBase(kSs);
      const uint16_t values[8] = {r_.ax, r_.cx, r_.dx, r_.bx, sp, r_.bp, r_.si, r_.di};
      for (int i = 0; i < 8; ++i)
        Write<uint16_t>(ss, static_cast<uint16_t>(sp - 2 * (i + 1)), values[i]);
      r_.sp = static_cast<uint16_t>(sp - 16);
      break;
    }
    case 0x61: {  // POPA: the saved SP is skipped
      const uint16_t sp = r_.sp;
      const uint32_t ss = SegBase(kSs);
      uint16_t values[8];
      // All eight words are read before any register changes, so a faulting read leaves the
      // registers intact; values[3] is the stored SP.
      for (int i = 0; i < 8; ++i) values[i] = Read<uint16_t>(ss, static_cast<uint16_t>(sp + 2 * i));
      r_.di = values[0];
      r_.si = values[1];
      r_.bp = values[2];
      r_.bx = values[4];
      r_.dx = values[5];
      r_.cx = values[6];
      r_.ax = values[7];
      r_.sp = static_cast<uint16_t>(sp + 16);
      break;
    }
    case 0x62: {  // BOUND
      const ModRm m = DecodeModRm(p, op);
      if (!m.Memory()) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      const auto lower = static_cast<int16_t>(Read<uint16_t>(m.base, m.off));
      const auto upper =
          static_cast<int16_t>(Read<uint16_t>(m.base, static_cast<uint16_t>(m.off + 2)));
      const auto index = static_cast<int16_t>(Reg<uint16_t>(m.Reg()));
      // Both bounds are inclusive and the comparison is signed: with bounds 0 and 9, index 9
      // passes, while 10 and FFFFh (-1) fault. As a Fault it returns to the BOUND itself, not to
      // the instruction after it.
      if (index < lower || index > upper) throw Fault{static_cast<uint8_t>(Exception::BoundRange)};
      break;
    }
    case 0x68:
      Push(Fetch16());
      break;
    case 0x6A:
      // The byte is sign-extended: FFh is pushed as FFFFh.
      Push(static_cast<uint16_t>(static_cast<int8_t>(Fetch8())));
      break;
    case 0x69:
    case 0x6B: {  // IMUL Gw, Ew, imm
      // The ModR/M operand must be decoded before the immediate is fetched, since its displacement
      // bytes come first in the code stream. The same order holds for the MOV immediate forms.
      const ModRm m = DecodeModRm(p, op);
      const uint16_t a = ReadE<uint16_t>(m);
      const uint16_t b =
          op == 0x69 ? Fetch16() : static_cast<uint16_t>(static_cast<int8_t>(Fetch8()));
      Reg<uint16_t>(m.Reg()) = static_cast<uint16_t>(alu::Imul<uint16_t>(r_.flags, a, b));
      break;
    }
    // One case each, so the string table folds to the one operation.
    case 0x6C:
      StringOp<uint8_t>(p, 0x6C, start);
      break;
    case 0x6D:
      StringOp<uint16_t>(p, 0x6D, start);
      break;
    case 0x6E:
      StringOp<uint8_t>(p, 0x6E, start);
      break;
    case 0x6F:
      StringOp<uint16_t>(p, 0x6F, start);
      break;
    case 0xA4:
      StringOp<uint8_t>(p, 0xA4, start);
      break;
    case 0xA5:
      StringOp<uint16_t>(p, 0xA5, start);
      break;
    case 0xA6:
      StringOp<uint8_t>(p, 0xA6, start);
      break;
    case 0xA7:
      StringOp<uint16_t>(p, 0xA7, start);
      break;
    case 0xAA:
      StringOp<uint8_t>(p, 0xAA, start);
      break;
    case 0xAB:
      StringOp<uint16_t>(p, 0xAB, start);
      break;
    case 0xAC:
      StringOp<uint8_t>(p, 0xAC, start);
      break;
    case 0xAD:
      StringOp<uint16_t>(p, 0xAD, start);
      break;
    case 0xAE:
      StringOp<uint8_t>(p, 0xAE, start);
      break;
    case 0xAF:
      StringOp<uint16_t>(p, 0xAF, start);
      break;

    // One case each, so the condition folds.
    case 0x70:
      JumpShort(Condition(0x0));
      break;
    case 0x71:
      JumpShort(Condition(0x1));
      break;
    case 0x72:
      JumpShort(Condition(0x2));
      break;
    case 0x73:
      JumpShort(Condition(0x3));
      break;
    case 0x74:
      JumpShort(Condition(0x4));
      break;
    case 0x75:
      JumpShort(Condition(0x5));
      break;
    case 0x76:
      JumpShort(Condition(0x6));
      break;
    case 0x77:
      JumpShort(Condition(0x7));
      break;
    case 0x78:
      JumpShort(Condition(0x8));
      break;
    case 0x79:
      JumpShort(Condition(0x9));
      break;
    case 0x7A:
      JumpShort(Condition(0xA));
      break;
    case 0x7B:
      JumpShort(Condition(0xB));
      break;
    case 0x7C:
      JumpShort(Condition(0xC));
      break;
    case 0x7D:
      JumpShort(Condition(0xD));
      break;
    case 0x7E:
      JumpShort(Condition(0xE));
      break;
    case 0x7F:
      JumpShort(Condition(0xF));
      break;

    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      Group1(p, op);
      break;
    case 0x84:
      TestEG<uint8_t>(p, op);
      break;
    case 0x85:
      TestEG<uint16_t>(p, op);
      break;
    case 0x86:
      ExchangeEG<uint8_t>(p, op);
      break;
    case 0x87:
      ExchangeEG<uint16_t>(p, op);
      break;
    case 0x88:
      MoveEG<uint8_t>(p, op);
      break;
    case 0x89:
      MoveEG<uint16_t>(p, op);
      break;
    case 0x8A:
      MoveGE<uint8_t>(p, op);
      break;
    case 0x8B:
      MoveGE<uint16_t>(p, op);
      break;
    case 0x8C: {
      const ModRm m = DecodeModRm(p, op);
      // CS may be read here, though MoveToSegment refuses to load it.
      if (m.Reg() > kDs) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      WriteE<uint16_t>(m, *seg_[m.Reg()]);
      break;
    }
    case 0x8D: {
      const ModRm m = DecodeModRm(p, op);
      if (!m.Memory()) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      // Only the offset is used and memory is not touched, so a segment prefix has no effect on
      // the result.
      Reg<uint16_t>(m.Reg()) = m.off;
      break;
    }
    case 0x8E:
      MoveToSegment(p, op);
      break;
    case 0x8F: {  // POP Ew
      const ModRm m = DecodeModRm(p, op);
      // Reg field 0 is the one valid encoding.
      if (m.Reg() != 0) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      const uint16_t value = Read<uint16_t>(SegBase(kSs), r_.sp);
      r_.sp = static_cast<uint16_t>(r_.sp + 2);
      // Written after SP is raised, so when the operand is SP itself the popped value is what
      // remains.
      WriteE<uint16_t>(m, value);
      break;
    }

    // XCHG AX,AX, which does nothing; the real exchanges start at 91h.
    case 0x90:
      break;
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97: {
      const uint16_t value = Reg<uint16_t>(op & 7);
      Reg<uint16_t>(op & 7) = r_.ax;
      r_.ax = value;
      break;
    }
    case 0x98:
      // Sign extension of AL: 80h becomes FF80h, 7Fh becomes 007Fh.
      r_.ax = static_cast<uint16_t>(static_cast<int8_t>(r_.AL()));
      break;
    case 0x99:
      r_.dx = (r_.ax & 0x8000) ? 0xFFFF : 0;
      break;
    case 0x9A: {
      // Both operand words are fetched before the pushes, so the IP pushed is that of the next
      // instruction. CS goes first and IP ends up at the lower address, the order in which the far
      // return reads them.
      const uint16_t ip = Fetch16();
      const uint16_t cs = Fetch16();
      Push(r_.cs);
      Push(r_.ip);
      r_.cs = cs;
      r_.ip = ip;
      // Each far transfer in this switch calls OpenCodeWindow once CS and IP both hold their new
      // values; the near ones, which keep CS, do not.
      OpenCodeWindow();
      break;
    }
    case 0x9B:  // WAIT: no coprocessor to wait for
      break;
    case 0x9C:
      // The mask makes bits 12-15 read 0 and bit 1 read 1 in the pushed word.
      Push(RealModeFlags(r_.flags));
      break;
    case 0x9D:
      SetFlags(Pop());
      break;
    case 0x9E:
      // SAHF replaces the low byte only. OF, DF, IF and TF lie in the high byte and are kept.
      r_.flags = RealModeFlags(static_cast<uint16_t>((r_.flags & 0xFF00) | r_.AH()));
      break;
    case 0x9F:
      r_.SetAH(static_cast<uint8_t>(r_.flags));
      break;

    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {
      // The address is a full 16-bit offset for the byte forms as well. Bit 1 of the opcode means
      // store, bit 0 means word.
      const uint16_t off = Fetch16();
      const uint32_t base = DataBase(p);
      if (op == 0xA0) {
        r_.SetAL(Read<uint8_t>(base, off));
      } else if (op == 0xA1) {
        r_.ax = Read<uint16_t>(base, off);
      } else if (op == 0xA2) {
        Write<uint8_t>(base, off, r_.AL());
      } else {
        Write<uint16_t>(base, off, r_.ax);
      }
      break;
    }
    case 0xA8:
      alu::Logic<uint8_t>(r_.flags, r_.AL() & Fetch8());
      break;
    case 0xA9:
      alu::Logic<uint16_t>(r_.flags, r_.ax & Fetch16());
      break;

    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
      Reg<uint8_t>(op & 7) = Fetch8();
      break;
    case 0xB8:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF:
      Reg<uint16_t>(op & 7) = Fetch16();
      break;

    case 0xC0:
    case 0xD0:
    case 0xD2:
      Group2<uint8_t>(p, op);
      break;
    case 0xC1:
    case 0xD1:
    case 0xD3:
      Group2<uint16_t>(p, op);
      break;
    case 0xC2: {
      // Fetched before IP is replaced, since fetching reads at IP. With SP = 0100h and a count of
      // 4, the pop gives 0102h and the release 0106h.
      const uint16_t release = Fetch16();
      r_.ip = Pop();
      r_.sp = static_cast<uint16_t>(r_.sp + release);
      break;
    }
    case 0xC3:
      r_.ip = Pop();
      break;
    case 0xC4:
      LoadFarPointer(p, op, kEs);
      break;
    case 0xC5:
      LoadFarPointer(p, op, kDs);
      break;
    case 0xC6: {  // MOV Eb, Ib
      const ModRm m = DecodeModRm(p, op);
      if (m.Reg() != 0) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      WriteE<uint8_t>(m, Fetch8());
      break;
    }
    case 0xC7: {
      const ModRm m = DecodeModRm(p, op);
      if (m.Reg() != 0) throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
      WriteE<uint16_t>(m, Fetch16());
      break;
    }
    case 0xC8:
      Enter();
      break;
    case 0xC9: {  // LEAVE
      // Undoes Enter: SP returns to where it stood before the old BP was pushed. From BP = 00FEh,
      // as in the example there, SP becomes 0100h and BP is reloaded from SS:00FEh. The read comes
      // first, so a fault changes neither register.
      const uint16_t bp = Read<uint16_t>(SegBase(kSs), r_.bp);
      r_.sp = static_cast<uint16_t>(r_.bp + 2);
      r_.bp = bp;
      break;
    }
    case 0xCA:
    case 0xCB: {
      // CBh has no operand, so nothing is fetched and SP rises by the 4 bytes of CS:IP alone.
      const uint16_t release = op == 0xCA ? Fetch16() : 0;
      const uint32_t ss = SegBase(kSs);
      const uint16_t ip = Read<uint16_t>(ss, r_.sp);
      const uint16_t cs = Read<uint16_t>(ss, static_cast<uint16_t>(r_.sp + 2));
      r_.sp = static_cast<uint16_t>(r_.sp + 4 + release);
      r_.ip = ip;
      r_.cs = cs;
      OpenCodeWindow();
      break;
    }
    case 0xCC:
      // Interrupt is called directly, not through a Fault: Step would wind IP back to `start`,
      // whereas a software interrupt must return to the next instruction. The 23 clocks of the
      // entry are already in `kCycles` for CCh and CDh.
      Interrupt(static_cast<uint8_t>(Exception::Breakpoint));
      break;
    case 0xCD:
      Interrupt(Fetch8());
      break;
    case 0xCE:
      if (r_.flags & kOf) {
        Interrupt(static_cast<uint8_t>(Exception::Overflow));
        // INTO was charged its not-taken 3 clocks at dispatch, so 23 - 3 = 20 are added to make
        // the full entry cost.
        cycles_ += kInterruptCycles - kCycles[0xCE];
      }
      break;
    case 0xCF: {
      const uint32_t ss = SegBase(kSs);
      // The frame is IP, CS, FLAGS from the lowest address up; all three are read before SP or any
      // other register changes.
      const uint16_t ip = Read<uint16_t>(ss, r_.sp);
      const uint16_t cs = Read<uint16_t>(ss, static_cast<uint16_t>(r_.sp + 2));
      const uint16_t flags = Read<uint16_t>(ss, static_cast<uint16_t>(r_.sp + 4));
      r_.sp = static_cast<uint16_t>(r_.sp + 6);
      r_.ip = ip;
      r_.cs = cs;
      SetFlags(flags);
      OpenCodeWindow();
      break;
    }

    case 0xD4: {  // AAM
      const uint8_t base = Fetch8();
      // Checked before AX is touched. With AL = 63 and base 10, AH becomes 6 and AL 3; the flags
      // come from the remainder.
      if (base == 0) throw Fault{static_cast<uint8_t>(Exception::DivideError)};
      const uint8_t al = r_.AL();
      r_.SetAH(static_cast<uint8_t>(al / base));
      r_.SetAL(alu::Logic<uint8_t>(r_.flags, static_cast<uint8_t>(al % base)));
      break;
    }
    case 0xD5: {  // AAD
      const uint8_t base = Fetch8();
      // The inverse of AAM, cut to 8 bits: AH = 6, AL = 3 and base 10 give 63. Assigning the byte
      // to AX clears AH.
      const auto al = static_cast<uint8_t>(r_.AL() + r_.AH() * base);
      r_.ax = alu::Logic<uint8_t>(r_.flags, al);
      break;
    }
    case 0xD6:  // SALC
      r_.SetAL((r_.flags & kCf) ? 0xFF : 0x00);
      break;
    case 0xD7: {  // XLAT
      const uint32_t base = DataBase(p);
      // AL is added unsigned and the sum wraps at 64K.
      r_.SetAL(Read<uint8_t>(base, static_cast<uint16_t>(r_.bx + r_.AL())));
      break;
    }
    case 0xD8:
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: {
      // A coprocessor instruction with no coprocessor: its operand is decoded
      // and nothing else happens, but a memory operand at offset FFFFh still
      // raises exception 13, as for a word.
      const ModRm m = DecodeModRm(p, op);
      if (m.Memory() && m.off == 0xFFFF)
        throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
      break;
    }

    case 0xE0:
      // CX is lowered before the test and without touching flags. A count of 0 wraps to FFFFh and
      // so loops 65536 times, which is what JCXZ at E3h lets a program avoid.
      r_.cx = static_cast<uint16_t>(r_.cx - 1);
      JumpShort(r_.cx != 0 && !(r_.flags & kZf));
      break;
    case 0xE1:
      r_.cx = static_cast<uint16_t>(r_.cx - 1);
      JumpShort(r_.cx != 0 && (r_.flags & kZf));
      break;
    case 0xE2:
      r_.cx = static_cast<uint16_t>(r_.cx - 1);
      JumpShort(r_.cx != 0);
      break;
    case 0xE3:
      JumpShort(r_.cx == 0);
      break;
    case 0xE4:
      // An immediate port is one byte, so it reaches ports 0 to 255; the DX forms below take all
      // 16 bits. Each of the eight port cases calls PortAccessed after the access is done.
      r_.SetAL(bus_.In8(Fetch8()));
      PortAccessed();
      break;
    case 0xE5:
      r_.ax = bus_.In16(Fetch8());
      PortAccessed();
      break;
    case 0xE6:
      bus_.Out8(Fetch8(), r_.AL());
      PortAccessed();
      break;
    case 0xE7:
      bus_.Out16(Fetch8(), r_.ax);
      PortAccessed();
      break;
    case 0xE8: {
      const uint16_t disp = Fetch16();
      // The return address and the base of the jump are the same value, the IP after the
      // displacement. E8 FD FF at 0100h pushes 0103h and jumps to 0100h.
      Push(r_.ip);
      r_.ip = static_cast<uint16_t>(r_.ip + disp);
      break;
    }
    case 0xE9: {
      const uint16_t disp = Fetch16();
      r_.ip = static_cast<uint16_t>(r_.ip + disp);
      break;
    }
    case 0xEA: {
      // The new IP waits in a local, because the fetch of the segment word still needs the old
      // one.
      const uint16_t ip = Fetch16();
      r_.cs = Fetch16();
      r_.ip = ip;
      OpenCodeWindow();
      break;
    }
    case 0xEB:
      JumpShort(true);
      break;
    case 0xEC:
      r_.SetAL(bus_.In8(r_.dx));
      PortAccessed();
      break;
    case 0xED:
      r_.ax = bus_.In16(r_.dx);
      PortAccessed();
      break;
    case 0xEE:
      bus_.Out8(r_.dx, r_.AL());
      PortAccessed();
      break;
    case 0xEF:
      bus_.Out16(r_.dx, r_.ax);
      PortAccessed();
      break;

    case 0xF4:
      // IP is already past the HLT, so an interrupt that ends the halt returns to the following
      // instruction.
      halted_ = true;
      until_ = 0;
      break;
    case 0xF5:
      r_.flags ^= kCf;
      break;
    case 0xF6:
      Group3<uint8_t>(p, op);
      break;
    case 0xF7:
      Group3<uint16_t>(p, op);
      break;
    case 0xF8:
      r_.flags &= static_cast<uint16_t>(~kCf);
      break;
    case 0xF9:
      r_.flags |= kCf;
      break;
    case 0xFA:
      r_.flags &= static_cast<uint16_t>(~kIf);
      break;
    case 0xFB:
      r_.flags |= kIf;
      // On x86 STI takes effect for interrupts after the next instruction, so a pair such as STI
      // and RET completes before one is accepted. CLI needs none of this.
      shadow_ = true;
      checkInterrupts_ = true;
      until_ = 0;
      break;
    case 0xFC:
      r_.flags &= static_cast<uint16_t>(~kDf);
      break;
    case 0xFD:
      r_.flags |= kDf;
      break;
    case 0xFE:
      Group4(p, op);
      break;
    case 0xFF:
      Group5(p, op);
      break;

    default:  // 63h (ARPL), 64h-67h: invalid in real mode on the 286
      throw Fault{static_cast<uint8_t>(Exception::InvalidOpcode)};
  }
  // Keeps a finished instruction from running on into the prefix code.
  return;

prefix:
  // No instruction is over 10 bytes, prefixes included.
  if (++prefixCount == 10) throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
  // At most nine prefixes get this far; a tenth plus an opcode would already be 11 bytes.
  op = Fetch8();
  // The longest instruction without prefixes is 6 bytes: opcode, ModR/M, two of displacement and
  // two of immediate. Four prefixes therefore still fit in 10 and a fifth may not. The check runs
  // before the opcode is dispatched, so an overlong instruction faults without having any effect.
  if (prefixCount >= 5) [[unlikely]]
    CheckLength(op, prefixCount);
  if constexpr (kFirst) {
    // The hot copy hands over at its first prefix and has nothing left to do when the call
    // returns.
    ExecutePrefixed(op, start, p, prefixCount);
  } else {
    goto dispatch;
  }
}

#undef RINGPICK_CPU286_ARITH

}  // namespace pc::cpu286
