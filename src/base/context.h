// What every RingPick module works with: the program's run time, its screen
// services and its data segment. Modules are small host objects without
// state of their own; what they keep lives in ProgramData.
#pragma once

#include "base/program_data.h"
#include "pc/runtime/runtime.h"

namespace ringpick {

// Context only refers to the screen services; code that uses them includes
// screen/screen_services.h, which sits above this folder.
class ScreenServices;

struct Context {
  pc::Runtime& runtime;
  ScreenServices& screen;

  pc::Processor& cpu() { return runtime.cpu(); }
  pc::Memory& memory() { return runtime.memory(); }
  // ProgramData lies right after the run time's record in the data segment.
  pc::FarPtr DataAddress() const { return runtime.DataAt(pc::Runtime::ProgramDataOffset()); }
  ProgramData& data() { return runtime.memory().Ref<ProgramData>(DataAddress()); }
};

}  // namespace ringpick
