#include "pc/machine/cpu.h"

#include "pc/machine/errors.h"

namespace pc {

namespace {

// Keeps the nesting count and the frame list right when a host exception
// (program end, fault, reboot) abandons the code in between.
class NestingGuard {
 public:
  NestingGuard(int& n, Cpu& cpu) : n_(n) {
    if (++n_ > Cpu::kMaxNesting) {
      --n_;
      cpu.Fault("calls nested too deeply (runaway recursion)");
    }
  }
  ~NestingGuard() { --n_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& n_;
};

class FrameGuard {
 public:
  FrameGuard(std::vector<Linear>& frames, Linear at) : frames_(frames), size_(frames.size()) {
    frames_.push_back(at);
  }
  ~FrameGuard() { frames_.resize(size_); }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  std::vector<Linear>& frames_;
  size_t size_;
};

class RunningGuard {
 public:
  RunningGuard(std::vector<const CodeMap::Entry*>& running, const CodeMap::Entry* entry)
      : running_(running), size_(running.size()) {
    running_.push_back(entry);
  }
  ~RunningGuard() { running_.resize(size_); }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  std::vector<const CodeMap::Entry*>& running_;
  size_t size_;
};

}  // namespace

Cpu::Cpu(Memory& memory, Scheduler& scheduler, IoBus& io, CodeMap& code, EventLog& log)
    : memory_(memory), scheduler_(scheduler), io_(io), code_(code), log_(log) {}

void Cpu::Fault(const std::string& what) {
  log_.Log("fault " + what);
  throw MachineFault(what);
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

void Cpu::Execute(FarPtr target) {
  Linear at = target.ToLinear();
  if (memory_.Read8(at) == 0xCF) return;  // a bare IRET: nothing to run
  // Held for the call: the entry may leave the code map while it runs (a
  // program that frees its own memory).
  auto entry = code_.Resolve(at);
  if (!entry) Fault("call to " + target.ToString() + " where there is no code");
  NestingGuard nesting(nesting_, *this);
  RunningGuard running(running_, entry.get());
  r.cs = target.segment;
  r.ip = target.offset;
  entry->fn(*this);
}

void Cpu::Interrupt(uint8_t vector) {
  Push16(r.flags);
  Push16(r.cs);
  Push16(r.ip);
  Linear frame = r.StackTop().ToLinear();
  FrameGuard guard(frames_, frame);
  r.Set(Flag::Interrupt, false);
  r.Set(Flag::Trap, false);
  Execute(memory_.Vector(vector));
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
  Push16(r.cs);
  Push16(r.ip);
  Linear frame = r.StackTop().ToLinear();
  Execute(target);
  CheckReturnStack(frame, "far return");
  CheckReturnCode("far return");
  r.ip = Pop16();
  r.cs = Pop16();
  DeliverInterrupts();
}

void Cpu::CallInterruptHandler(FarPtr target, uint16_t pushedFlags) {
  Sync(PlatformCost::kFarCall);
  Push16(pushedFlags);
  Push16(r.cs);
  Push16(r.ip);
  Linear frame = r.StackTop().ToLinear();
  {
    FrameGuard guard(frames_, frame);
    r.Set(Flag::Interrupt, false);
    r.Set(Flag::Trap, false);
    Execute(target);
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
  Execute(target);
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
  if (scheduler_.EventsRun() != eventsAtLastPoll_) {
    eventsAtLastPoll_ = scheduler_.EventsRun();
    idlePolls_ = 0;
  }
  if (++idlePolls_ >= kIdlePollsBeforeHalt) {
    idlePolls_ = 0;
    Halt();
    eventsAtLastPoll_ = scheduler_.EventsRun();
  }
}

void Cpu::Spend(Micros us) {
  Sync(us);
}

}  // namespace pc
