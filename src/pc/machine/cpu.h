// A CPU context, not an instruction set.
//
// Registers, flags and a stack in simulated memory; software interrupts
// dispatched through the vector table; far calls to registered code; CLI and
// STI. Simulated code is C++ that runs between platform calls (port I/O,
// interrupts, far calls, halts): each platform call costs a little virtual
// time, lets due events fire and delivers pending hardware interrupts, so the
// C++ between two platform calls is atomic, like one instruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine/code_map.h"
#include "pc/machine/event_log.h"
#include "pc/machine/far_ptr.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/memory.h"
#include "pc/machine/regs.h"
#include "pc/machine/scheduler.h"

namespace pc {

// The 8259A side of interrupt delivery, as the CPU sees it.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  // An unmasked request of higher priority than anything in service.
  virtual bool HasRequest() const = 0;
  // The INTA cycle: marks the request in service and returns its vector.
  virtual uint8_t Acknowledge() = 0;
};

// Virtual time each kind of platform call costs, so polling loops move on.
struct PlatformCost {
  static constexpr Micros kPortIo = 1;
  static constexpr Micros kInterrupt = 10;
  static constexpr Micros kFarCall = 2;
};

class Cpu {
 public:
  // Status flags a handler hands back; the rest (IF, TF, DF) come back from
  // the flags that the interrupt pushed, as an IRET with a patched flags word
  // would do.
  static constexpr uint16_t kStatusFlags = 0x08D5;
  static constexpr int kMaxNesting = 512;
  // Polls without any event in between before a polling loop is taken to be
  // waiting and the CPU halts until the next event.
  static constexpr int kIdlePollsBeforeHalt = 4;

  Cpu(Memory& memory, Scheduler& scheduler, IoBus& io, CodeMap& code, EventLog& log);

  Regs r;

  Memory& memory() { return memory_; }
  Scheduler& scheduler() { return scheduler_; }
  IoBus& io() { return io_; }
  CodeMap& code() { return code_; }
  EventLog& log() { return log_; }
  Micros Now() const { return scheduler_.Now(); }

  void SetInterruptController(InterruptController* pic) { pic_ = pic; }

  // --- Platform calls ---
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // INT n: pushes FLAGS, CS, IP, clears IF and TF and runs the vector's code.
  void Int(uint8_t vector);
  // CALL FAR: pushes CS, IP and runs the target; it returns with RETF.
  void CallFar(FarPtr target);
  // PUSHF; CALL FAR: calls a saved vector as an interrupt would, pushing
  // `pushedFlags` (a wrapper passes the caller's own flags word).
  void CallInterruptHandler(FarPtr target, uint16_t pushedFlags);
  void CallInterruptHandler(FarPtr target) { CallInterruptHandler(target, r.flags); }
  // JMP FAR at the end of a handler: the target runs in the current frame and
  // returns to the current handler's caller. The caller of JumpFar must
  // return right after it.
  void JumpFar(FarPtr target);
  void Cli();
  void Sti();
  // HLT: waits for the next event and takes a pending interrupt if IF is set.
  void Halt();
  // A poll that found nothing (no key, no byte). After a few polls with no
  // event in between the CPU halts until the next event, so waiting loops cost
  // the host almost nothing and time still moves as it would.
  void IdlePoll();
  // Work that takes virtual time (a disk transfer).
  void Spend(Micros us);

  // --- The stack in simulated memory ---
  void Push16(uint16_t v);
  uint16_t Pop16();
  // The flags word pushed by the innermost interrupt being served.
  uint16_t CallerFlags() const;
  // Where the innermost interrupt's frame (IP, CS, FLAGS) lies.
  Linear CurrentFrame() const;

  [[noreturn]] void Fault(const std::string& what);

  // How many interrupts and far calls are in progress.
  int Nesting() const { return nesting_; }

 private:
  void Sync(Micros cost);
  void DeliverInterrupts();
  void Interrupt(uint8_t vector);
  void Execute(FarPtr target);
  void CheckReturnStack(Linear expected, const char* what);
  // A return goes back into the code that made the call: a fault when that
  // code's tag is no longer in memory (swapped out or overwritten meanwhile).
  void CheckReturnCode(const char* what);

  Memory& memory_;
  Scheduler& scheduler_;
  IoBus& io_;
  CodeMap& code_;
  EventLog& log_;
  InterruptController* pic_ = nullptr;
  std::vector<Linear> frames_;
  // The entries running, innermost last.
  std::vector<const CodeMap::Entry*> running_;
  int nesting_ = 0;
  int idlePolls_ = 0;
  uint64_t eventsAtLastPoll_ = 0;
};

}  // namespace pc
