// How an entry finds its program again: the plain values it captures
// (ProgramRef), the far address of an entry in the non-resident code segment
// and where ProgramData keeps each module's record.
//
// An entry is C++ registered in the code map; it captures only plain values
// (the run time's link, the program's PSP and data segment), never a host object that
// a later pop-up would no longer have, and reaches everything else through
// the program's memory.
#pragma once

#include <cstdint>

#include "base/image_layout.h"
#include "base/program_data.h"
#include "pc/runtime/runtime.h"

namespace ringpick {

// A far address in the program's non-resident code segment.
inline pc::FarPtr CodeAddress(const pc::Runtime& rt, uint16_t offset) {
  return pc::FarPtr{offset, static_cast<uint16_t>(rt.Psp() + layout::kCodeParas)};
}

// What an entry needs to build its Context again.
struct ProgramRef {
  pc::RuntimeLink link;
  uint16_t psp;
  uint16_t dataSegment;
  uint16_t dataBytes;

  static ProgramRef Of(pc::Runtime& rt) {
    return ProgramRef{rt.Link(), rt.Psp(), rt.DataSegment(), rt.DataBytes()};
  }
};

namespace detail {
// The offset of a member of ProgramData, measured on a host copy (ProgramData
// derives from other records, so offsetof does not apply).
template <class M>
uint16_t OffsetInProgramData(M ProgramData::*member) {
  static const ProgramData probe{};
  return static_cast<uint16_t>(reinterpret_cast<const uint8_t*>(&(probe.*member)) -
                               reinterpret_cast<const uint8_t*>(&probe));
}
}  // namespace detail

inline ProgramData& ProgramDataOf(pc::Runtime& rt) {
  return rt.memory().Ref<ProgramData>(rt.DataAt(pc::Runtime::ProgramDataOffset()));
}
// Where ProgramData keeps the screen services' record.
inline pc::FarPtr ScreenStateAddress(const pc::Runtime& rt) {
  return rt.DataAt(static_cast<uint16_t>(pc::Runtime::ProgramDataOffset() +
                                         detail::OffsetInProgramData(&ProgramData::screen)));
}
// Where ProgramData keeps the dialing modules' record.
inline pc::FarPtr DialStateAddress(const pc::Runtime& rt) {
  return rt.DataAt(static_cast<uint16_t>(pc::Runtime::ProgramDataOffset() +
                                         detail::OffsetInProgramData(&ProgramData::dial)));
}

}  // namespace ringpick
