// The processor as a program sees it: the registers, the stack in memory and
// the platform calls a program makes (port I/O, software interrupts, far
// calls, CLI and STI, waiting). Nothing of the board: the scheduler, the code
// map, the event log and the port bus stay with the platform's `Cpu`, which
// is the one implementation. C++ programs and machine code stand on this same
// floor; a program registers its entries and logs through its run time.
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine/far_ptr.h"
#include "pc/machine/micros.h"
#include "pc/machine/regs.h"

namespace pc {

class Memory;

class Processor {
 public:
  Regs r;

  virtual Memory& memory() = 0;
  virtual Micros Now() const = 0;

  // --- Platform calls ---
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // INT n: pushes FLAGS, CS, IP, clears IF and TF and runs the vector's code.
  virtual void Int(uint8_t vector) = 0;
  // CALL FAR: pushes CS, IP and runs the target; it returns with RETF.
  virtual void CallFar(FarPtr target) = 0;
  // PUSHF; CALL FAR: calls a saved vector as an interrupt would, pushing
  // `pushedFlags` (a wrapper passes the caller's own flags word).
  virtual void CallInterruptHandler(FarPtr target, uint16_t pushedFlags) = 0;
  void CallInterruptHandler(FarPtr target) { CallInterruptHandler(target, r.flags); }
  // JMP FAR at the end of a handler: the target runs in the current frame and
  // returns to the current handler's caller. The caller of JumpFar must
  // return right after it.
  virtual void JumpFar(FarPtr target) = 0;
  virtual void Cli() = 0;
  virtual void Sti() = 0;
  // HLT: waits for the next event and takes a pending interrupt if IF is set.
  virtual void Halt() = 0;
  // A poll that found nothing (no key, no byte). After a few polls with
  // nothing else in between (no event, no work) the processor halts until
  // the next event, so waiting loops cost the host almost nothing and time
  // still moves as it would.
  virtual void IdlePoll() = 0;
  // Work that takes virtual time (a disk transfer); the polls either side of
  // it are no wait.
  virtual void Spend(Micros us) = 0;

  // --- The stack in simulated memory ---
  virtual void Push16(uint16_t v) = 0;
  virtual uint16_t Pop16() = 0;
  // The flags word pushed by the innermost interrupt being served.
  virtual uint16_t CallerFlags() const = 0;
  // Where the innermost interrupt's frame (IP, CS, FLAGS) lies.
  virtual Linear CurrentFrame() const = 0;

  // A machine fault: logged, then thrown as MachineFault.
  [[noreturn]] void Fault(const std::string& what);
  // How many interrupts and far calls are in progress.
  virtual int Nesting() const = 0;

 protected:
  Processor() = default;
  ~Processor() = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

 private:
  virtual void LogFault(const std::string& what) = 0;
};

}  // namespace pc
