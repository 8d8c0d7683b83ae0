#include "dialing/entry_context.h"

namespace ringpick {

EntryContext::EntryContext(const ProgramRef& p)
    : runtime_(p.link, p.psp, p.dataSegment, p.dataBytes),
      screen_(runtime_, ScreenStateAddress(runtime_)),
      ctx_{runtime_, screen_} {}

}  // namespace ringpick
