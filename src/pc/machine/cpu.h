// The processor as both kinds of code see it.
//
// Registers, flags and a stack in simulated memory; software interrupts
// dispatched through the vector table; far calls; CLI and STI. Code at an
// address whose code-map tag is in memory is C++ that runs between platform
// calls (port I/O, interrupts, far calls, halts): each platform call costs a
// little virtual time, lets due events fire and delivers pending hardware
// interrupts, so the C++ between two platform calls is atomic, like one
// instruction. Any other address holds machine code, which the 80286 core
// (pc/cpu286) executes, nested inside the C++ that called it, until it
// returns; machine code reaching a tagged address runs that C++ entry and
// carries on where the entry returns to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine/code_map.h"
#include "pc/machine/event_log.h"
#include "pc/machine/far_ptr.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/memory.h"
#include "pc/machine/processor.h"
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

class Cpu final : public Processor {
 public:
  // Status flags a handler hands back; the rest (IF, TF, DF) come back from
  // the flags that the interrupt pushed, as an IRET with a patched flags word
  // would do.
  static constexpr uint16_t kStatusFlags = 0x08D5;
  static constexpr int kMaxNesting = 512;
  // Empty polls in a row, with nothing else in between, before a polling
  // loop is taken to be waiting and the CPU halts until the next event. A
  // single DOS call may poll three times (its Ctrl-C check, the status, its
  // own wait), so a program that checks between two characters it prints
  // stays well inside the count.
  static constexpr int kIdlePollsBeforeHalt = 8;
  // Machine code between two polls beyond which the program is working,
  // not waiting.
  static constexpr uint64_t kPollLoopInstructions = 200;

  Cpu(Memory& memory, Scheduler& scheduler, IoBus& io, CodeMap& code, EventLog& log);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Memory& memory() override { return memory_; }
  Scheduler& scheduler() { return scheduler_; }
  IoBus& io() { return io_; }
  CodeMap& code() { return code_; }
  EventLog& log() { return log_; }
  Micros Now() const override { return scheduler_.Now(); }

  void SetInterruptController(InterruptController* pic) { pic_ = pic; }

  // --- Platform calls ---
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  // INT n: pushes FLAGS, CS, IP, clears IF and TF and runs the vector's code.
  void Int(uint8_t vector) override;
  // CALL FAR: pushes CS, IP and runs the target; it returns with RETF.
  void CallFar(FarPtr target) override;
  // PUSHF; CALL FAR: calls a saved vector as an interrupt would, pushing
  // `pushedFlags` (a wrapper passes the caller's own flags word).
  void CallInterruptHandler(FarPtr target, uint16_t pushedFlags) override;
  void CallInterruptHandler(FarPtr target) { CallInterruptHandler(target, r.flags); }
  // JMP FAR at the end of a handler: the target runs in the current frame and
  // returns to the current handler's caller. The caller of JumpFar must
  // return right after it.
  void JumpFar(FarPtr target) override;
  void Cli() override;
  void Sti() override;
  // HLT: waits for the next event and takes a pending interrupt if IF is set.
  void Halt() override;
  // A poll that found nothing (no key, no byte). After a few polls with
  // nothing else in between (no event, no work, no more machine code than a
  // polling loop's own) the CPU halts until the next event, so waiting loops
  // cost the host almost nothing and time still moves as it would.
  void IdlePoll() override;
  // Work done for the program, such as a character shown: the polls either
  // side of it are no wait, so a program that checks the keyboard after each
  // character it prints (as DOS does for Ctrl-C) is not held to the timer.
  void NoteWork() { idlePolls_ = 0; }
  // Work that takes virtual time (a disk transfer).
  void Spend(Micros us) override;

  // --- The stack in simulated memory ---
  void Push16(uint16_t v) override;
  uint16_t Pop16() override;
  // The flags word pushed by the innermost interrupt being served.
  uint16_t CallerFlags() const override;
  // Where the innermost interrupt's frame (IP, CS, FLAGS) lies.
  Linear CurrentFrame() const override;

  // How many interrupts and far calls are in progress.
  int Nesting() const override { return nesting_; }

  // --- Machine code ---
  // Executes machine code from CS:IP for good: a loaded program's run, which
  // ends only through a host exception (the program's end, a reboot, a stop).
  [[noreturn]] void RunMachineCode();
  // Instructions the core has executed since power-on.
  uint64_t InstructionsExecuted() const;
  // Where C++ that calls machine code has it return to: a tagged stub in the
  // ROM, which ends the nested run.
  static constexpr FarPtr kHostReturn{0xFFE0, 0xF000};

  // The core's escape into the platform (see pc/cpu286/bus.h): a return to
  // waiting C++, or a call of the tagged entry at `at`.
  bool Escape(Linear at);
  // Brings virtual time up to the core's cycle count, running due events.
  void SyncMachineTime();

 private:
  void LogFault(const std::string& what) override;
  class MachineCode;
  // How the innermost running entry was reached.
  struct EntryFrame {
    bool fromMachineCode;
    Linear frame;         // where its return address lies
    uint16_t frameBytes;  // 6 for an interrupt, 4 for a far call
  };
  void Sync(Micros cost);
  void DeliverInterrupts();
  void Interrupt(uint8_t vector);
  // What an address holds: C++ (the entry whose tag is there), a bare IRET,
  // or else machine code.
  struct Target {
    std::shared_ptr<const CodeMap::Entry> entry;
    bool bareIret;
    bool MachineCode() const { return !entry && !bareIret; }
  };
  Target Classify(FarPtr target) const;
  // Runs the C++ at `target` (or nothing, for a bare IRET) for a C++ caller
  // that pushed the return frame `how` describes.
  void Execute(FarPtr target, const Target& what, EntryFrame how);
  // Runs the C++ entry at `target` (its tag is in memory), reached as `how`
  // says.
  void RunEntry(const std::shared_ptr<const CodeMap::Entry>& entry, FarPtr target, EntryFrame how);
  // Machine code at `target` called from C++ with a frame of `frameBytes`
  // already pushed (its return address the host stub): runs it until it
  // returns there.
  void RunNested(FarPtr target, uint16_t frameBytes, const char* what);
  // C++ calling machine code: the host stub's address goes on the stack
  // above what the caller pushed (an interrupt frame's flags), an interrupt
  // frame clears IF and TF as the chip's entry would, and the core runs until
  // the code returns through the stub; CS:IP are the caller's again after.
  void CallMachineCode(FarPtr target, uint16_t frameBytes, const char* what);
  // Pushes the return frame for a call into machine code; the return address
  // is the host stub.
  void PushHostReturn();
  void WriteHostReturnStub();
  // Runs the core in slices until a nested run's return stops it.
  void RunCore();
  bool IsBareIret(FarPtr target) const;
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
  std::vector<EntryFrame> entryFrames_;
  // The nested runs of machine code waiting to return to C++, innermost last:
  // where SS:SP must be when the code returns to the host stub.
  std::vector<Linear> waits_;
  // A JumpFar into machine code by an entry that machine code called: where
  // the core goes on once the entry returns.
  std::optional<FarPtr> tailJump_;
  std::unique_ptr<MachineCode> machineCode_;
  int nesting_ = 0;
  int idlePolls_ = 0;
  uint64_t eventsAtLastPoll_ = 0;
  uint64_t instructionsAtLastPoll_ = 0;
};

}  // namespace pc
