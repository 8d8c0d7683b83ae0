// An 80286 in real mode: the 8086/8088 instruction set, the 80186 additions
// and the 286's own real-mode behaviour, executing over a `Bus`.
//
// The public face is fixed here; the machine around it (pc::Cpu) and the suite
// runner (tools/cpu-suite) are written against it.
//
// Time: the core counts clock cycles on a 12 MHz 80286 (12 cycles a
// microsecond, so the platform converts without rounding drift). `Run` goes
// until the count reaches a target; the platform picks the target from its
// next due event, brings its own time up to `Cycles()` before port I/O and
// escapes, and runs again.
//
// Re-entrancy: a bus callback (an escape into the platform's code, a port
// access) may call `Run` again on the same core; `RequestStop` ends the
// innermost run only. Nothing about the registers is cached across a bus
// callback.
#pragma once

#include <cstdint>

#include "pc/cpu286/bus.h"
#include "pc/machine/regs.h"

namespace pc::cpu286 {

inline constexpr uint64_t kCyclesPerMicrosecond = 12;

// Interrupt vectors the core raises itself.
enum class Exception : uint8_t {
  DivideError = 0,
  SingleStep = 1,
  Breakpoint = 3,
  Overflow = 4,
  BoundRange = 5,
  InvalidOpcode = 6,
  SegmentOverrun = 13,  // a word at offset FFFFh, an instruction over 10 bytes
};

enum class RunExit {
  Budget,     // the cycle count reached the target
  Halted,     // HLT executed: CS:IP is past it; the caller waits for an event
  Stopped,    // RequestStop from a bus callback
};

template <Bus B>
class Core {
 public:
  Core(Regs& regs, B& bus);

  // Executes instructions until `Cycles()` reaches `untilCycles` (at least
  // one instruction is executed), a HLT, or a RequestStop. Pending hardware
  // interrupts are taken between instructions when IF is set and no
  // interrupt shadow (after STI, MOV SS, POP SS) is in force.
  RunExit Run(uint64_t untilCycles);

  // Ends the innermost Run after the instruction in progress.
  void RequestStop();

  // Every cycle spent since construction, monotonic across nested runs.
  uint64_t Cycles() const;
  // Instructions retired since construction (the benchmark's measure).
  uint64_t Instructions() const;

  // The platform raised or unmasked a request from outside the core (an
  // event that fired in a bus callback): look at the request line again
  // before the next instruction.
  void CheckInterrupts();

 private:
  // (the core's state, decode tables and ALU live in this folder)
};

}  // namespace pc::cpu286
