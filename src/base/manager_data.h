// The resident manager's and swap kernel's fields in the data segment. They
// travel with the swapped image: only what the handlers need while the image
// is out lives in ResidentState instead.
#pragma once

#include <cstdint>

#include "pc/machine/records.h"

namespace ringpick {

struct ManagerData {
  // Swap medium choice.
  uint8_t emsAllowed;        // default 1
  uint8_t xmsAllowed;        // default 0; installation turns it on to ask
  uint8_t emsPreferred;      // default 1
  pc::FarPtrField xmsEntry;  // nil: no XMS driver found
  // Going resident and the exit handler.
  uint8_t resident;
  uint8_t exitHandlerActive;
  pc::FarPtrField previousExitProc;
  uint8_t timerConflict;  // the compatibility patch found nothing to patch
  // Buffers handed to DOS by the memory services.
  char deviceName[9];  // "EMMXXXX0"
  pc::FarPtrField savedHeapEnd;
  uint8_t savedPopupsEnabled;
};

}  // namespace ringpick
