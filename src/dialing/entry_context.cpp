#include "dialing/entry_context.h"

namespace ringpick {

namespace {

// The offset of a member of ProgramData, measured on a host copy (ProgramData
// derives from other records, so offsetof does not apply).
template <class M>
uint16_t OffsetIn(const ProgramData& probe, const M& member) {
  return static_cast<uint16_t>(reinterpret_cast<const uint8_t*>(&member) -
                               reinterpret_cast<const uint8_t*>(&probe));
}

const ProgramData& Probe() {
  static const ProgramData probe{};
  return probe;
}

}  // namespace

pc::FarPtr ScreenStateAddress(const pc::Runtime& rt) {
  return rt.DataAt(
      static_cast<uint16_t>(pc::Runtime::ProgramDataOffset() + OffsetIn(Probe(), Probe().screen)));
}

pc::FarPtr DialStateAddress(const pc::Runtime& rt) {
  return rt.DataAt(
      static_cast<uint16_t>(pc::Runtime::ProgramDataOffset() + OffsetIn(Probe(), Probe().dial)));
}

EntryContext::EntryContext(const ProgramRef& p)
    : runtime_(*p.machine, p.psp, p.dataSegment, p.dataBytes),
      screen_(runtime_, ScreenStateAddress(runtime_)),
      ctx_{runtime_, screen_} {}

}  // namespace ringpick
