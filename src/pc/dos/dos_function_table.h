// A row of the interrupt 21h function table, as each service family lists
// its functions. The dispatcher (dos_dispatch.cpp) assembles the rows.
#pragma once

#include <cstdint>
#include <span>

#include "pc/dos/dos_path.h"
#include "pc/machine/regs.h"

namespace pc {

class Dos;

// A handler unpacks the registers, calls what does the work and leaves its
// answer in registers; the dispatcher reports the error it returns. A row
// binds a family's member with `Serve<&Family::Member>` (dos.h).
using DosHandler = DosError (*)(Dos& dos, Regs& r);
// Whether the result reaches the caller as carry and AX (and the extended
// error), or the function answers in registers alone and leaves carry as
// the caller had it.
enum class Reports : uint8_t { CarryAndAx, RegistersOnly };
// A few calls leave InDOS alone: DOS serves them before it switches stacks.
enum class InDosCount : uint8_t { Counted, Untouched };
// With break checking on, DOS looks for Ctrl-C before a call; the character
// functions look as they read and write, and ending a program does not.
enum class BreakCheck : uint8_t { Before, Skipped };

struct DosFunction {
  uint8_t ah = 0;
  DosHandler serve = nullptr;
  Reports reports = Reports::CarryAndAx;
  InDosCount inDos = InDosCount::Counted;
  BreakCheck breakCheck = BreakCheck::Before;
};
using DosFunctionRows = std::span<const DosFunction>;

}  // namespace pc
