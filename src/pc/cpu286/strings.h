// String instructions (MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS), single or
// repeated. The source is DS:SI (a segment prefix overrides it), the
// destination always ES:DI.
//
// A repeat runs element by element and gives way when the run's cycle target
// is reached or something asks to be looked at (an interrupt request, a
// trap, a stop): IP goes back to the instruction's first prefix, so the
// repeat resumes where it stood, as the chip's interruptible repeats do.
#pragma once

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

// One element; true when it compares (CMPS, SCAS), so REPE/REPNE look at ZF.
//
// A word at offset FFFFh raises exception 13; the recorded chip has stepped
// the index register of that access by then, and those of the accesses
// before it (CMPS reads ES:DI first).
template <Bus B>
template <class T>
RINGPICK_CPU286_HOT bool Core<B>::StringElement(const Prefixes& p, uint8_t op) {
  const uint16_t delta = (r_.flags & kDf) ? static_cast<uint16_t>(-sizeof(T)) : sizeof(T);
  const uint32_t es = SegBase(kEs);
  const auto step = [delta](uint16_t& index) {
    const uint16_t at = index;
    index = static_cast<uint16_t>(at + delta);
    if (sizeof(T) == 2 && at == 0xFFFF)
      throw Fault{static_cast<uint8_t>(Exception::SegmentOverrun)};
    return at;
  };
  switch (op & 0xFE) {
    case 0xA4: {  // MOVS
      const T value = Read<T>(DataBase(p), step(r_.si));
      Write<T>(es, step(r_.di), value);
      return false;
    }
    case 0xA6: {  // CMPS
      const T b = Read<T>(es, step(r_.di));
      const T a = Read<T>(DataBase(p), step(r_.si));
      alu::Sub<T>(r_.flags, a, b, 0);
      return true;
    }
    case 0xAA:  // STOS
      Write<T>(es, step(r_.di), static_cast<T>(r_.ax));
      return false;
    case 0xAC: {  // LODS
      const T value = Read<T>(DataBase(p), step(r_.si));
      if constexpr (sizeof(T) == 1) {
        r_.SetAL(value);
      } else {
        r_.ax = value;
      }
      return false;
    }
    case 0xAE:  // SCAS
      alu::Sub<T>(r_.flags, static_cast<T>(r_.ax), Read<T>(es, step(r_.di)), 0);
      return true;
    case 0x6C: {  // INS
      T value;
      if constexpr (sizeof(T) == 1) {
        value = bus_.In8(r_.dx);
      } else {
        value = bus_.In16(r_.dx);
      }
      PortAccessed();
      Write<T>(es, step(r_.di), value);
      return false;
    }
    default: {  // 6Eh, OUTS
      const T value = Read<T>(DataBase(p), step(r_.si));
      if constexpr (sizeof(T) == 1) {
        bus_.Out8(r_.dx, value);
      } else {
        bus_.Out16(r_.dx, value);
      }
      PortAccessed();
      return false;
    }
  }
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::StringOp(const Prefixes& p, uint8_t op, uint16_t start) {
  if (p.rep == 0) {
    StringElement<T>(p, op);
    return;
  }
  const uint8_t perElement = RepeatCycles(op);
  while (r_.cx != 0) {
    // The count goes down first: an element that faults has used it.
    r_.cx = static_cast<uint16_t>(r_.cx - 1);
    const bool compares = StringElement<T>(p, op);
    cycles_ += perElement;
    // REPE (F3h) ends on a difference, REPNE (F2h) on a match.
    if (compares && ((r_.flags & kZf) != 0) != (p.rep == 0xF3)) break;
    if (cycles_ >= until_ && r_.cx != 0) {
      r_.ip = start;
      break;
    }
  }
}

}  // namespace pc::cpu286
