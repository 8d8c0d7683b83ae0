// Everything RingPick keeps in its data segment, after the run time's own
// record. One module, one member; each member's type is a plain record kept
// here beside it, so a module that includes this includes no other module.
// It is a plain record in simulated memory, so swapping the image out really
// takes it away.
#pragma once

#include "base/dial_state.h"
#include "base/manager_data.h"
#include "base/popup_state.h"
#include "base/screen_state.h"
#include "base/settings.h"
#include "pc/machine/records.h"

namespace ringpick {

struct ProgramData {
  DialerSettings settings;
  ScreenState screen;
  PopupState popup;
  DialState dial;
  ManagerData manager;
};

static_assert(pc::MemoryRecord<ProgramData>);

}  // namespace ringpick
