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

#include "pc/cpu286/alu.h"
#include "pc/cpu286/bus.h"
#include "pc/cpu286/cycles.h"
#include "pc/cpu286/flags.h"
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
  Budget,   // the cycle count reached the target
  Halted,   // HLT executed: CS:IP is past it; the caller waits for an event
  Stopped,  // RequestStop from a bus callback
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
  // An exception raised by the instruction in progress; it unwinds to the
  // instruction's start, where the exception is delivered.
  struct Fault {
    uint8_t vector;
  };
  // Segment registers in the order the prefixes and ModR/M encode them.
  enum Seg : uint8_t { kEs, kCs, kSs, kDs, kNoSeg = 0xFF };
  // What the prefixes of the instruction in progress asked for.
  struct Prefixes {
    uint8_t seg = kNoSeg;
    uint8_t rep = 0;  // F2h, F3h or none
  };
  // A decoded ModR/M byte: its fields and, for a memory operand, the
  // segment base and the offset within it.
  struct ModRm {
    unsigned byte;
    uint32_t base;
    uint16_t off;
    unsigned Mod() const { return byte >> 6; }
    unsigned Reg() const { return (byte >> 3) & 7; }
    unsigned Rm() const { return byte & 7; }
    bool Memory() const { return byte < 0xC0; }
  };
  class RunFrame;

  // Bus access (access.h).
  // A constant number folds to the register itself; others go by table.
  RINGPICK_CPU286_HOT uint32_t SegBase(uint8_t seg) const {
    if (__builtin_constant_p(seg)) {
      switch (seg) {
        case kEs:
          return uint32_t{r_.es} << 4;
        case kCs:
          return uint32_t{r_.cs} << 4;
        case kSs:
          return uint32_t{r_.ss} << 4;
        default:
          return uint32_t{r_.ds} << 4;
      }
    }
    return uint32_t{*seg_[seg]} << 4;
  }
  // DS, or the segment a prefix named.
  uint32_t DataBase(const Prefixes& p) const {
    return SegBase(p.seg == kNoSeg ? uint8_t{kDs} : p.seg);
  }
  void OpenCodeWindow();
  uint8_t Fetch8();
  uint16_t Fetch16();
  template <class T>
  T Fetch();
  template <class T>
  T Read(uint32_t base, uint16_t off);
  template <class T>
  void Write(uint32_t base, uint16_t off, T value);
  template <class T>
  T& Reg(unsigned index);
  void Push(uint16_t value);
  uint16_t Pop();
  void PortAccessed();

  // Operands (modrm.h).
  ModRm DecodeModRm(const Prefixes& p, uint8_t op);
  template <class T>
  T ReadE(const ModRm& m);
  template <class T>
  void WriteE(const ModRm& m, T value);

  // Execution (execute.h, groups.h, strings.h).
  void Step();
  void CheckLength(uint8_t op, unsigned prefixCount);
  template <bool kFirst>
  void Execute(uint8_t op, uint16_t start, Prefixes p, unsigned prefixCount);
  [[gnu::noinline]] void ExecutePrefixed(uint8_t op, uint16_t start, Prefixes p,
                                         unsigned prefixCount);
  bool Condition(uint8_t code) const;
  void JumpShort(bool taken);
  template <alu::Op O, class T>
  void ArithEG(const Prefixes& p, uint8_t op);
  template <alu::Op O, class T>
  void ArithGE(const Prefixes& p, uint8_t op);
  template <class T>
  void TestEG(const Prefixes& p, uint8_t op);
  template <class T>
  void ExchangeEG(const Prefixes& p, uint8_t op);
  template <class T>
  void MoveEG(const Prefixes& p, uint8_t op);
  template <class T>
  void MoveGE(const Prefixes& p, uint8_t op);
  void LoadFarPointer(const Prefixes& p, uint8_t op, uint8_t seg);
  void MoveToSegment(const Prefixes& p, uint8_t op);
  void Enter();
  void Group1(const Prefixes& p, uint8_t op);
  template <class T>
  void Group2(const Prefixes& p, uint8_t op);
  template <class T>
  void Group3(const Prefixes& p, uint8_t op);
  void Group4(const Prefixes& p, uint8_t op);
  void Group5(const Prefixes& p, uint8_t op);
  void Extended(const Prefixes& p);
  template <class T>
  void StringOp(const Prefixes& p, uint8_t op, uint16_t start);
  template <class T>
  bool StringElement(const Prefixes& p, uint8_t op);

  // Interrupts and the run loop (run.h).
  void Interrupt(uint8_t vector);
  void PushUnchecked(uint16_t value);
  void BetweenInstructions();
  void SetFlags(uint16_t value);

  Regs& r_;
  B& bus_;
  uint16_t* reg16_[8];
  uint8_t* reg8_[8];
  uint16_t* seg_[4];
  // The base and index register of each ModR/M memory form (`zero_` where
  // there is none).
  uint16_t* eaBase_[8];
  uint16_t* eaIndex_[8];
  uint16_t zero_ = 0;
  // The bus's window on the code segment `codeCs_` (nullptr: fetch through
  // Read8/Read16); codeCs_ starts as no segment at all.
  const uint8_t* code_ = nullptr;
  uint32_t codeCs_ = 0x10000;

  uint64_t cycles_ = 0;
  uint64_t instructions_ = 0;
  // The innermost run's target, and the count the loop compares with: the
  // target, or 0 when something must be looked at before the next
  // instruction (a stop, a HLT, an interrupt check, a trap, a shadow).
  uint64_t target_ = 0;
  uint64_t until_ = 0;
  bool stop_ = false;
  bool halted_ = false;
  bool checkInterrupts_ = true;
  bool shadow_ = false;     // the next instruction runs before any interrupt
  bool trapArmed_ = false;  // the instruction now running began with TF set

  // The machine status word (real mode only: PE stays clear) and the
  // interrupt table's base, which LIDT can move.
  uint16_t msw_ = 0xFFF0;
  uint32_t idtBase_ = 0;
  uint16_t idtLimit_ = 0x03FF;
  uint32_t gdtBase_ = 0;
  uint16_t gdtLimit_ = 0;
};

}  // namespace pc::cpu286

#include "pc/cpu286/access.h"
#include "pc/cpu286/decode.h"
#include "pc/cpu286/execute.h"
#include "pc/cpu286/groups.h"
#include "pc/cpu286/modrm.h"
#include "pc/cpu286/run.h"
#include "pc/cpu286/strings.h"
