// Where RingPick's parts lie in its memory, in paragraphs from its PSP.
//
//   PSP | run-time code | resident segment (ResidentState, ResidentBlock,
//   handlers, swap kernel) | [in-place buffer and routines] | code | data |
//   stack | heap
//
// Everything from the image start on is swapped out while the program is
// resident; the resident part is 417 paragraphs, 570 with the in-place
// method. Entries that vectors or far pointers reach are registered at fixed
// offsets, so a wrong swap shows as a call into missing code.
#pragma once

#include <cstdint>

namespace ringpick::layout {

inline constexpr uint16_t kRuntimeCodeParas = 0x10;  // load module start
inline constexpr uint16_t kResidentSegmentParas = 0x20;
inline constexpr uint16_t kResidentParas = 417;         // image start, usual method
inline constexpr uint16_t kInPlaceResidentParas = 570;  // image start, in-place method
inline constexpr uint16_t kCodeParas = 570;             // non-resident code segment
inline constexpr uint16_t kCodeSegmentBytes = 0x1000;
inline constexpr uint16_t kDataParas = kCodeParas + kCodeSegmentBytes / 16;

// Offsets in the non-resident code segment, one range per subsystem.
inline constexpr uint16_t kResidencyEntries = 0x0000;  // RemoteUnload, ManagerExitHandler, ...
inline constexpr uint16_t kDialingEntries = 0x0400;    // PopupCycle, serial handlers, exit hook
inline constexpr uint16_t kPopupEntries = 0x0800;
inline constexpr uint16_t kStartupEntries = 0x0C00;

}  // namespace ringpick::layout
