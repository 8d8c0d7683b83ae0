// What the platform gives a program's run time: the processor and memory a
// DOS program has, and the two things only the platform does for it, putting
// the program's code on the code map and writing a line to the event log.
// The machine is the one implementation; a program holds this face, never
// the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/machine/far_ptr.h"

namespace pc {

class Processor;
class Memory;

// A program's code: what runs when a vector or far pointer reaches its entry.
using ProgramCode = std::function<void(Processor&)>;

class ProgramPlatform {
 public:
  virtual Processor& cpu() = 0;
  virtual Memory& memory() = 0;
  // Puts `code` at `at` as code of the run whose PSP is `psp`.
  virtual void RegisterProgramCode(FarPtr at, std::string name, ProgramCode code, uint16_t psp) = 0;
  virtual void Log(std::string_view line) = 0;

 protected:
  ~ProgramPlatform() = default;
};

}  // namespace pc
