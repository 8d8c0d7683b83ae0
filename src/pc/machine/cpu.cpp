#include "pc/machine/cpu.h"

#include "pc/machine/cpu_guards.h"
#include "pc/machine/errors.h"

namespace pc {

using namespace cpu_detail;

void Processor::Fault(const std::string& what) {
  LogFault(what);
  throw MachineFault(what);
}

void Cpu::LogFault(const std::string& what) {
  log_.Log("fault " + what);
}

void Cpu::Sync(Micros cost) {
  scheduler_.Advance(cost);
  DeliverInterrupts();
}

void Cpu::DeliverInterrupts() {
  while (r.InterruptsEnabled() && pic_ && pic_->HasRequest()) Interrupt(pic_->Acknowledge());
}

uint8_t Cpu::In(uint16_t port) {
  Sync(PlatformCost::kPortIo);
  return io_.Read(port);
}

void Cpu::Out(uint16_t port, uint8_t value) {
  io_.Write(port, value);
  Sync(PlatformCost::kPortIo);
}

void Cpu::Push16(uint16_t v) {
  r.sp = static_cast<uint16_t>(r.sp - 2);
  memory_.Write16(r.StackTop(), v);
}

uint16_t Cpu::Pop16() {
  uint16_t v = memory_.Read16(r.StackTop());
  r.sp = static_cast<uint16_t>(r.sp + 2);
  return v;
}

uint16_t Cpu::CallerFlags() const {
  return frames_.empty() ? r.flags : memory_.Read16(frames_.back() + 4);
}

Linear Cpu::CurrentFrame() const {
  return frames_.empty() ? 0 : frames_.back();
}

void Cpu::CheckReturnStack(Linear expected, const char* what) {
  if (r.StackTop().ToLinear() != expected) {
    Fault(std::string(what) + " with the stack moved (SS:SP " + r.StackTop().ToString() + ")");
  }
}

void Cpu::CheckReturnCode(const char* what) {
  if (running_.empty()) return;  // back to the host, not to simulated code
  const CodeMap::Entry& caller = *running_.back();
  if (!code_.InMemory(caller)) {
    Fault(std::string(what) + " into " + caller.name + " at " +
          FarPtr{static_cast<uint16_t>(caller.at & 15), static_cast<uint16_t>(caller.at >> 4)}
              .ToString() +
          ", whose code is gone");
  }
}

bool Cpu::IsBareIret(FarPtr target) const {
  return memory_.Read8(target.ToLinear()) == 0xCF;
}

void Cpu::RunEntry(const std::shared_ptr<const CodeMap::Entry>& entry, FarPtr target,
                   EntryFrame how) {
  NestingGuard nesting(nesting_, *this);
  StackGuard<const CodeMap::Entry*> running(running_, entry.get());
  StackGuard<EntryFrame> frame(entryFrames_, how);
  r.cs = target.segment;
  r.ip = target.offset;
  entry->fn(*this);
}

Cpu::Target Cpu::Classify(FarPtr target) const {
  if (IsBareIret(target)) return Target{nullptr, true};
  // Held for the call: the entry may leave the code map while it runs (a
  // program that frees its own memory).
  return Target{code_.Resolve(target.ToLinear()), false};
}

void Cpu::Execute(FarPtr target, const Target& what, EntryFrame how) {
  if (what.bareIret) return;  // nothing to run
  RunEntry(what.entry, target, how);
}

void Cpu::WriteHostReturnStub() {
  // The escape byte and a byte no tag has second; written on each call, so
  // it is there whatever a program did to the ROM's copy.
  memory_.Write8(kHostReturn.ToLinear(), 0xF1);
  memory_.Write8(kHostReturn.ToLinear() + 1, 0x00);
}

void Cpu::PushHostReturn() {
  WriteHostReturnStub();
  Push16(kHostReturn.segment);
  Push16(kHostReturn.offset);
}

void Cpu::CallMachineCode(FarPtr target, uint16_t frameBytes, const char* what) {
  FarPtr here{r.ip, r.cs};
  PushHostReturn();
  if (frameBytes == kInterruptFrameBytes) {
    r.Set(Flag::Interrupt, false);
    r.Set(Flag::Trap, false);
  }
  RunNested(target, frameBytes, what);
  r.cs = here.segment;
  r.ip = here.offset;
}

void Cpu::Interrupt(uint8_t vector) {
  FarPtr target = memory_.Vector(vector);
  Target what = Classify(target);
  if (what.MachineCode()) {
    Push16(r.flags);
    CallMachineCode(target, kInterruptFrameBytes, "interrupt return");
    return;
  }
  Push16(r.flags);
  Push16(r.cs);
  Push16(r.ip);
  Linear frame = r.StackTop().ToLinear();
  StackGuard<Linear> guard(frames_, frame);
  r.Set(Flag::Interrupt, false);
  r.Set(Flag::Trap, false);
  Execute(target, what, EntryFrame{false, frame, kInterruptFrameBytes});
  CheckReturnStack(frame, "interrupt return");
  CheckReturnCode("interrupt return");
  r.ip = Pop16();
  r.cs = Pop16();
  uint16_t pushed = Pop16();
  r.flags = static_cast<uint16_t>((r.flags & kStatusFlags) | (pushed & ~kStatusFlags) | 0x0002);
}

void Cpu::Int(uint8_t vector) {
  Sync(PlatformCost::kInterrupt);
  Interrupt(vector);
  DeliverInterrupts();
}

void Cpu::CallFar(FarPtr target) {
  Sync(PlatformCost::kFarCall);
  Target what = Classify(target);
  if (what.MachineCode()) {
    CallMachineCode(target, kFarCallFrameBytes, "far return");
  } else {
    Push16(r.cs);
    Push16(r.ip);
    Linear frame = r.StackTop().ToLinear();
    Execute(target, what, EntryFrame{false, frame, kFarCallFrameBytes});
    CheckReturnStack(frame, "far return");
    CheckReturnCode("far return");
    r.ip = Pop16();
    r.cs = Pop16();
  }
  DeliverInterrupts();
}

void Cpu::CallInterruptHandler(FarPtr target, uint16_t pushedFlags) {
  Sync(PlatformCost::kFarCall);
  Target what = Classify(target);
  if (what.MachineCode()) {
    Push16(pushedFlags);
    CallMachineCode(target, kInterruptFrameBytes, "interrupt return");
    DeliverInterrupts();
    return;
  }
  Push16(pushedFlags);
  Push16(r.cs);
  Push16(r.ip);
  Linear frame = r.StackTop().ToLinear();
  {
    StackGuard<Linear> guard(frames_, frame);
    r.Set(Flag::Interrupt, false);
    r.Set(Flag::Trap, false);
    Execute(target, what, EntryFrame{false, frame, kInterruptFrameBytes});
    CheckReturnStack(frame, "interrupt return");
    CheckReturnCode("interrupt return");
  }
  r.ip = Pop16();
  r.cs = Pop16();
  uint16_t pushed = Pop16();
  r.flags = static_cast<uint16_t>((r.flags & kStatusFlags) | (pushed & ~kStatusFlags) | 0x0002);
  DeliverInterrupts();
}

void Cpu::JumpFar(FarPtr target) {
  Sync(PlatformCost::kFarCall);
  EntryFrame how = entryFrames_.empty()
                       ? EntryFrame{false, r.StackTop().ToLinear(), kFarCallFrameBytes}
                       : entryFrames_.back();
  Target what = Classify(target);
  if (!what.MachineCode()) {
    Execute(target, what, how);
    return;
  }
  if (r.StackTop().ToLinear() != how.frame) {
    Fault("far jump to " + target.ToString() + " with the stack moved (SS:SP " +
          r.StackTop().ToString() + ")");
  }
  if (how.fromMachineCode) {
    // The entry returns straight away; the core then goes on at the target
    // with the frame untouched, as after a real JMP FAR.
    tailJump_ = target;
    return;
  }
  // A C++ caller pushed the frame and pops it itself once this entry
  // returns: the machine code returns through the frame to the host stub
  // instead, and the frame is put back for the caller.
  FarPtr callerReturn = memory_.ReadFar(how.frame);
  FarPtr here{r.ip, r.cs};
  uint16_t frameSp = r.sp;
  WriteHostReturnStub();
  memory_.WriteFar(how.frame, kHostReturn);
  RunNested(target, how.frameBytes,
            how.frameBytes == kInterruptFrameBytes ? "interrupt return" : "far return");
  r.sp = frameSp;
  memory_.WriteFar(how.frame, callerReturn);
  r.cs = here.segment;
  r.ip = here.offset;
}

void Cpu::Cli() {
  r.Set(Flag::Interrupt, false);
}

void Cpu::Sti() {
  r.Set(Flag::Interrupt, true);
  Sync(0);
}

void Cpu::Halt() {
  if (!scheduler_.AdvanceToNextEvent()) Fault("halted with nothing left to happen");
  DeliverInterrupts();
}

void Cpu::IdlePoll() {
  // Polls are a wait only when nothing happened in between: no event, and
  // no more machine code than a polling loop's own few instructions (a
  // program that checks the keyboard now and then while it works must not
  // be held up to the next timer tick).
  uint64_t instructions = InstructionsExecuted();
  if (scheduler_.EventsRun() != eventsAtLastPoll_ ||
      instructions - instructionsAtLastPoll_ > kPollLoopInstructions) {
    eventsAtLastPoll_ = scheduler_.EventsRun();
    idlePolls_ = 0;
  }
  instructionsAtLastPoll_ = instructions;
  if (++idlePolls_ >= kIdlePollsBeforeHalt) {
    idlePolls_ = 0;
    Halt();
    eventsAtLastPoll_ = scheduler_.EventsRun();
  }
}

void Cpu::Spend(Micros us) {
  NoteWork();
  Sync(us);
}

}  // namespace pc
