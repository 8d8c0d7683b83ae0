// Where the CPU context meets the 80286 core: the PC's bus as the core sees
// it, the core's clock turned into virtual time, and the two ways across
// between C++ entries and machine code.
//
// The core runs in slices that end at the next due event (or after a
// millisecond of virtual time, so a paced front end sees time move
// smoothly); between slices virtual time catches up with the core's cycles,
// due events fire, and the next slice starts by looking at the interrupt
// request line.
#include <algorithm>
#include <cstring>
#include <optional>

#include "pc/cpu286/core.h"
#include "pc/machine/cpu.h"
#include "pc/machine/cpu_guards.h"

namespace pc {

using namespace cpu_detail;

namespace {

// A nested run that nothing may end by returning to the host stub: a
// program's own run.
constexpr Linear kNoReturn = 0xFFFFFFFF;
constexpr uint64_t kSliceCycles = cpu286::kCyclesPerMicrosecond * kMicrosPerMs;

}  // namespace

class Cpu::MachineCode {
 public:
  // The PC as the core sees it: memory through the A20 gate, the port bus,
  // the 8259 and the escape into the platform's code.
  class PcBus {
   public:
    explicit PcBus(Cpu& cpu) : cpu_(cpu), memory_(cpu.memory_.DirectAccess()), io_(cpu.io_) {}

    // Below 1 MiB the A20 gate changes nothing, so the hot path skips it; a
    // word there ends at FFFFFh at the latest.
    [[gnu::always_inline]] uint8_t Read8(uint32_t a) {
      if (a < kBelowGate) [[likely]]
        return memory_.bytes[a];
      return memory_.bytes[At(a)];
    }
    [[gnu::always_inline]] void Write8(uint32_t a, uint8_t v) {
      if (a < kBelowGate) [[likely]] {
        memory_.bytes[a] = v;
        return;
      }
      memory_.bytes[At(a)] = v;
    }
    [[gnu::always_inline]] uint16_t Read16(uint32_t a) {
      if (a < kBelowGate - 1) [[likely]] {
        uint16_t v;
        std::memcpy(&v, memory_.bytes + a, 2);
        return v;
      }
      return ReadAbove(a);
    }
    [[gnu::always_inline]] void Write16(uint32_t a, uint16_t v) {
      if (a < kBelowGate - 1) [[likely]] {
        std::memcpy(memory_.bytes + a, &v, 2);
        return;
      }
      WriteAbove(a, v);
    }
    // A segment below F000h lies whole below 1 MiB: its code is plain bytes.
    [[gnu::always_inline]] const uint8_t* CodeWindow(uint32_t base) const {
      return base <= kBelowGate - 0x10000 ? memory_.bytes + base : nullptr;
    }

    uint8_t In8(uint16_t port) {
      cpu_.SyncMachineTime();
      return io_.Read(port);
    }
    uint16_t In16(uint16_t port) {
      cpu_.SyncMachineTime();
      uint8_t lo = io_.Read(port);
      return static_cast<uint16_t>(lo | (io_.Read(static_cast<uint16_t>(port + 1)) << 8));
    }
    void Out8(uint16_t port, uint8_t v) {
      cpu_.SyncMachineTime();
      io_.Write(port, v);
    }
    void Out16(uint16_t port, uint16_t v) {
      cpu_.SyncMachineTime();
      io_.Write(port, static_cast<uint8_t>(v));
      io_.Write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(v >> 8));
    }

    bool InterruptPending() { return cpu_.pic_ && cpu_.pic_->HasRequest(); }
    uint8_t AcknowledgeInterrupt() { return cpu_.pic_->Acknowledge(); }

    bool Escape(uint32_t linear) { return cpu_.Escape(linear); }

   private:
    static constexpr uint32_t kBelowGate = 0x100000;

    Linear At(uint32_t a) const { return Memory::WrapWith(a, *memory_.a20Mask); }
    // A word at the gate or past the top of memory: each byte wraps apart.
    [[gnu::noinline]] uint16_t ReadAbove(uint32_t a) const {
      return static_cast<uint16_t>(memory_.bytes[At(a)] | (memory_.bytes[At(a + 1)] << 8));
    }
    [[gnu::noinline]] void WriteAbove(uint32_t a, uint16_t v) {
      memory_.bytes[At(a)] = static_cast<uint8_t>(v);
      memory_.bytes[At(a + 1)] = static_cast<uint8_t>(v >> 8);
    }

    Cpu& cpu_;
    Memory::Direct memory_;
    IoBus& io_;
  };

  explicit MachineCode(Cpu& cpu) : bus_(cpu), core_(cpu.r, bus_) {}

  cpu286::Core<PcBus>& core() { return core_; }

  // Turns the cycles run since the last call into whole microseconds.
  Micros TakeElapsed() {
    uint64_t cycles = core_.Cycles() - syncedCycles_;
    Micros us = cycles / cpu286::kCyclesPerMicrosecond;
    syncedCycles_ += us * cpu286::kCyclesPerMicrosecond;
    return us;
  }

  // Cycles the core may run before the next due event.
  uint64_t SliceCycles(const Scheduler& scheduler) const {
    uint64_t owed = core_.Cycles() - syncedCycles_;
    uint64_t slice = kSliceCycles;
    if (scheduler.HasEvents()) {
      Micros next = scheduler.NextEventTime();
      Micros now = scheduler.Now();
      uint64_t until = next > now ? (next - now) * cpu286::kCyclesPerMicrosecond : 0;
      slice = std::min(slice, until > owed ? until - owed : 1);
    }
    return std::max<uint64_t>(slice, 1);
  }

 private:
  PcBus bus_;
  cpu286::Core<PcBus> core_;
  uint64_t syncedCycles_ = 0;
};

Cpu::Cpu(Memory& memory, Scheduler& scheduler, IoBus& io, CodeMap& code, EventLog& log)
    : memory_(memory),
      scheduler_(scheduler),
      io_(io),
      code_(code),
      log_(log),
      machineCode_(std::make_unique<MachineCode>(*this)) {}

Cpu::~Cpu() = default;

uint64_t Cpu::InstructionsExecuted() const {
  return machineCode_->core().Instructions();
}

void Cpu::SyncMachineTime() {
  Micros us = machineCode_->TakeElapsed();
  if (us) scheduler_.Advance(us);
}

void Cpu::RunCore() {
  auto& core = machineCode_->core();
  while (true) {
    cpu286::RunExit exit = core.Run(core.Cycles() + machineCode_->SliceCycles(scheduler_));
    SyncMachineTime();
    if (exit == cpu286::RunExit::Stopped) return;
    if (exit == cpu286::RunExit::Halted && !scheduler_.AdvanceToNextEvent()) {
      Fault("halted with nothing left to happen at " + FarPtr{r.ip, r.cs}.ToString());
    }
  }
}

void Cpu::RunNested(FarPtr target, uint16_t frameBytes, const char* what) {
  NestingGuard nesting(nesting_, *this);
  Linear expected = FarPtr{static_cast<uint16_t>(r.sp + frameBytes), r.ss}.ToLinear();
  StackGuard<Linear> wait(waits_, expected);
  r.cs = target.segment;
  r.ip = target.offset;
  RunCore();
  CheckReturnCode(what);
}

void Cpu::RunMachineCode() {
  NestingGuard nesting(nesting_, *this);
  StackGuard<Linear> wait(waits_, kNoReturn);
  RunCore();
  Fault("a program's run returned to the host at " + FarPtr{r.ip, r.cs}.ToString());
}

bool Cpu::Escape(Linear at) {
  SyncMachineTime();
  if (at == kHostReturn.ToLinear()) {
    if (waits_.empty() || waits_.back() == kNoReturn) {
      Fault("return to the host at " + kHostReturn.ToString() + " with no caller waiting");
    }
    if (r.StackTop().ToLinear() != waits_.back()) {
      Fault("return to the host with the stack moved (SS:SP " + r.StackTop().ToString() + ")");
    }
    machineCode_->core().RequestStop();
    return true;
  }
  auto entry = code_.Resolve(at);
  if (!entry) return false;
  Linear frame = r.StackTop().ToLinear();
  bool interrupt = entry->kind == CodeKind::InterruptHandler;
  std::optional<StackGuard<Linear>> frames;
  if (interrupt) frames.emplace(frames_, frame);
  tailJump_.reset();
  RunEntry(entry, FarPtr{r.ip, r.cs},
           EntryFrame{true, frame, interrupt ? kInterruptFrameBytes : kFarCallFrameBytes});
  if (tailJump_) {
    r.cs = tailJump_->segment;
    r.ip = tailJump_->offset;
    tailJump_.reset();
    return true;
  }
  CheckReturnStack(frame, interrupt ? "interrupt return" : "far return");
  r.ip = Pop16();
  r.cs = Pop16();
  if (interrupt) {
    uint16_t pushed = Pop16();
    r.flags = static_cast<uint16_t>((r.flags & kStatusFlags) | (pushed & ~kStatusFlags) | 0x0002);
  }
  return true;
}

}  // namespace pc
