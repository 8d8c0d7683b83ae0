// The far addresses of the dialing modules' entries in RingPick's code
// segment, and the context an entry rebuilds when the platform calls it from
// the ProgramRef it captured.
#pragma once

#include <cstdint>

#include "base/context.h"
#include "base/image_layout.h"
#include "base/program_ref.h"
#include "screen/screen_services.h"

namespace ringpick {

namespace dialing_entry {
inline constexpr uint16_t kPopupCycle = layout::kDialingEntries + 0x00;
// SerialInterruptHandler for port n (1 to 4) at kSerialHandler + 0x10 * (n - 1).
inline constexpr uint16_t kSerialHandler = layout::kDialingEntries + 0x10;
inline constexpr uint16_t kCloseAllSerialPorts = layout::kDialingEntries + 0x50;
}  // namespace dialing_entry

// The run time, screen services and context of a program, made for the
// length of one entry call.
class EntryContext {
 public:
  explicit EntryContext(const ProgramRef& p);
  EntryContext(const EntryContext&) = delete;
  EntryContext& operator=(const EntryContext&) = delete;

  Context& ctx() { return ctx_; }

 private:
  pc::Runtime runtime_;
  ScreenServices screen_;
  Context ctx_;
};

}  // namespace ringpick
