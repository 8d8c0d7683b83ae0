// The one ModR/M decoder: register operands by number, memory operands as
// the effective address with its default segment (SS for BP-based forms, DS
// otherwise), a segment prefix overriding it.
#pragma once

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

template <Bus B>
RINGPICK_CPU286_HOT auto Core<B>::DecodeModRm(const Prefixes& p, uint8_t op) -> ModRm {
  const uint8_t byte = Fetch8();
  ModRm m{byte, 0, 0};
  if (m.Mod() == 3) return m;
  cycles_ += kMemoryExtra[op];
  // The eight forms: a base register, an index register (or none), SS for
  // the BP-based ones; rm 6 with mod 0 is a direct address instead.
  static constexpr uint8_t kDefaultSegment[8] = {kDs, kDs, kSs, kSs, kDs, kDs, kSs, kDs};
  uint16_t off;
  uint8_t seg;
  if (m.Mod() == 0 && m.Rm() == 6) {
    off = Fetch16();
    seg = kDs;
  } else {
    off = static_cast<uint16_t>(*eaBase_[m.Rm()] + *eaIndex_[m.Rm()]);
    seg = kDefaultSegment[m.Rm()];
    if (m.Mod() == 1) {
      off = static_cast<uint16_t>(off + static_cast<int8_t>(Fetch8()));
    } else if (m.Mod() == 2) {
      off = static_cast<uint16_t>(off + Fetch16());
    }
  }
  if (p.seg != kNoSeg) seg = p.seg;
  m.base = SegBase(seg);
  m.off = off;
  return m;
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT T Core<B>::ReadE(const ModRm& m) {
  if (m.Memory()) return Read<T>(m.base, m.off);
  return Reg<T>(m.Rm());
}

template <Bus B>
template <class T>
RINGPICK_CPU286_HOT void Core<B>::WriteE(const ModRm& m, T value) {
  if (m.Memory()) {
    Write<T>(m.base, m.off, value);
  } else {
    Reg<T>(m.Rm()) = value;
  }
}

}  // namespace pc::cpu286
