#include "resident/resident_context.h"

#include "base/program_data.h"

namespace ringpick {

pc::Runtime ResidentContext::Runtime() const {
  return pc::Runtime(link_, Psp(), state().dataSegment,
                     static_cast<uint16_t>(pc::Runtime::ProgramDataOffset() + sizeof(ProgramData)));
}

}  // namespace ringpick
