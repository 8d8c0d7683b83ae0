// Keeps the machine between entries and writes its event log.
#pragma once

#include "pc/machine/far_ptr.h"

struct HeldMachine {
  pc::Machine* machine;  // pc::Machine in a comment alone is no finding
  void Note() { machine->log().Log("note"); }
};
