// How the residency modules reach one program's resident segment, its state
// and the platform. A view without state of its own: interrupt handlers make
// one from their own code segment, foreground code from the program's PSP.
#pragma once

#include <cstdint>

#include "base/manager_data.h"
#include "pc/runtime/runtime.h"
#include "resident/resident_state.h"

namespace ringpick {

class ResidentContext {
 public:
  ResidentContext(pc::RuntimeLink link, uint16_t residentSegment)
      : link_(link), segment_(residentSegment) {}
  static ResidentContext ForPsp(pc::RuntimeLink link, uint16_t psp) {
    return ResidentContext(link, static_cast<uint16_t>(psp + layout::kResidentSegmentParas));
  }
  // From code in the non-resident code segment (psp + kCodeParas).
  static ResidentContext ForCodeSegment(pc::RuntimeLink link, uint16_t codeSegment) {
    return ForPsp(link, static_cast<uint16_t>(codeSegment - layout::kCodeParas));
  }

  pc::RuntimeLink link() const { return link_; }
  pc::Processor& cpu() const { return link_.cpu(); }
  pc::Memory& memory() const { return link_.memory(); }
  // The program's run time (only while the image is in memory).
  pc::Runtime Runtime() const;
  uint16_t segment() const { return segment_; }
  uint16_t Psp() const { return static_cast<uint16_t>(segment_ - layout::kResidentSegmentParas); }

  pc::FarPtr StateAddress() const { return pc::FarPtr{kStateOffset, segment_}; }
  pc::FarPtr BlockAddress() const { return pc::FarPtr{kBlockOffset, segment_}; }
  pc::FarPtr Entry(ResidentEntry e) const { return pc::FarPtr{static_cast<uint16_t>(e), segment_}; }
  // A field of ResidentState as a far pointer (for DOS calls that take one).
  pc::FarPtr StateField(size_t offset) const {
    return pc::FarPtr{static_cast<uint16_t>(kStateOffset + offset), segment_};
  }
  ResidentState& state() const { return memory().Ref<ResidentState>(StateAddress()); }
  ResidentBlock& block() const { return memory().Ref<ResidentBlock>(BlockAddress()); }
  // Only while the image is in memory.
  ManagerData& data() const { return memory().Ref<ManagerData>(state().managerData); }

  bool BusyBit(Busy b) const { return (state().busyFlags & static_cast<uint16_t>(b)) != 0; }
  void SetBusy(Busy b, bool on) const {
    uint16_t f = state().busyFlags;
    state().busyFlags =
        static_cast<uint16_t>(on ? f | static_cast<uint16_t>(b) : f & ~static_cast<uint16_t>(b));
  }
  bool Option(SwapOption o) const { return (state().options & static_cast<uint16_t>(o)) != 0; }
  void SetOption(SwapOption o, bool on) const {
    uint16_t f = state().options;
    state().options =
        static_cast<uint16_t>(on ? f | static_cast<uint16_t>(o) : f & ~static_cast<uint16_t>(o));
  }

  // DOS function AH (AL and the other registers as set in `r` by the
  // caller) through interrupt 21h; the registers DOS left are in cpu().r.
  pc::Regs& Dos(uint16_t ax) const {
    cpu().r.ax = ax;
    cpu().Int(0x21);
    return cpu().r;
  }

 private:
  pc::RuntimeLink link_;
  uint16_t segment_;
};

}  // namespace ringpick
