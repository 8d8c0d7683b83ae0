// The run loop and interrupt delivery.
//
// The loop pays one compare per instruction: `until_` is the run's target,
// lowered to 0 by whatever must be looked at before the next instruction (a
// stop, a HLT, a possible interrupt request, TF, an interrupt shadow), which
// `BetweenInstructions` then handles in the slow path.
#pragma once

#include "pc/cpu286/core.h"

namespace pc::cpu286 {

// Saves the enclosing run's target and stop request and gives them back
// however the run ends (a host exception from a bus callback included).
template <Bus B>
class Core<B>::RunFrame {
 public:
  RunFrame(Core& core, uint64_t target)
      : core_(core), outerTarget_(core.target_), outerStop_(core.stop_) {
    core.target_ = target;
    core.stop_ = false;
  }
  ~RunFrame() {
    core_.target_ = outerTarget_;
    core_.stop_ = outerStop_;
    core_.halted_ = false;
    core_.until_ = 0;
  }
  RunFrame(const RunFrame&) = delete;
  RunFrame& operator=(const RunFrame&) = delete;

 private:
  Core& core_;
  uint64_t outerTarget_;
  bool outerStop_;
};

template <Bus B>
Core<B>::Core(Regs& regs, B& bus)
    : r_(regs),
      bus_(bus),
      reg16_{&regs.ax, &regs.cx, &regs.dx, &regs.bx, &regs.sp, &regs.bp, &regs.si, &regs.di},
      seg_{&regs.es, &regs.cs, &regs.ss, &regs.ds},
      eaBase_{&regs.bx, &regs.bx, &regs.bp, &regs.bp, &regs.si, &regs.di, &regs.bp, &regs.bx},
      eaIndex_{&regs.si, &regs.di, &regs.si, &regs.di, &zero_, &zero_, &zero_, &zero_} {
  for (int i = 0; i < 4; ++i) {
    reg8_[i] = reinterpret_cast<uint8_t*>(reg16_[i]);
    reg8_[i + 4] = reinterpret_cast<uint8_t*>(reg16_[i]) + 1;
  }
}

template <Bus B>
RunExit Core<B>::Run(uint64_t untilCycles) {
  RunFrame frame(*this, untilCycles);
  checkInterrupts_ = true;
  BetweenInstructions();
  for (;;) {
    Step();
    if (cycles_ >= until_) [[unlikely]] {
      if (halted_) return RunExit::Halted;
      if (stop_) return RunExit::Stopped;
      if (cycles_ >= target_) return RunExit::Budget;
      BetweenInstructions();
    }
  }
}

template <Bus B>
void Core<B>::RequestStop() {
  stop_ = true;
  until_ = 0;
}

template <Bus B>
uint64_t Core<B>::Cycles() const {
  return cycles_;
}

template <Bus B>
uint64_t Core<B>::Instructions() const {
  return instructions_;
}

template <Bus B>
void Core<B>::CheckInterrupts() {
  checkInterrupts_ = true;
  until_ = 0;
}

// In priority order: the shadow after STI, MOV SS, POP SS holds everything
// off for one instruction; then the single-step trap of the instruction that
// began with TF set; then a maskable request.
template <Bus B>
void Core<B>::BetweenInstructions() {
  OpenCodeWindow();
  until_ = target_;
  if (shadow_) {
    shadow_ = false;
    until_ = 0;
    return;
  }
  if (trapArmed_) {
    trapArmed_ = false;
    Interrupt(static_cast<uint8_t>(Exception::SingleStep));
    cycles_ += kInterruptCycles;
  }
  if (checkInterrupts_) {
    checkInterrupts_ = false;
    if ((r_.flags & kIf) && bus_.InterruptPending()) {
      Interrupt(bus_.AcknowledgeInterrupt());
      cycles_ += kInterruptCycles;
    }
  }
  if (r_.flags & kTf) {
    trapArmed_ = true;
    until_ = 0;
  }
}

// Stack writes of an interrupt entry wrap within SS rather than fault: the
// chip would shut down on a stack at offset 1, which a real-mode PC cannot
// recover from either.
template <Bus B>
void Core<B>::PushUnchecked(uint16_t value) {
  const uint16_t sp = static_cast<uint16_t>(r_.sp - 2);
  const uint32_t base = SegBase(kSs);
  bus_.Write8(base + sp, static_cast<uint8_t>(value));
  bus_.Write8(base + static_cast<uint16_t>(sp + 1), static_cast<uint8_t>(value >> 8));
  r_.sp = sp;
}

template <Bus B>
void Core<B>::Interrupt(uint8_t vector) {
  PushUnchecked(r_.flags);
  PushUnchecked(r_.cs);
  PushUnchecked(r_.ip);
  r_.flags = static_cast<uint16_t>(r_.flags & ~(kIf | kTf));
  const uint32_t entry = idtBase_ + vector * 4u;
  r_.ip = bus_.Read16(entry);
  r_.cs = bus_.Read16(entry + 2);
  OpenCodeWindow();
}

// POPF and IRET: IF may have come on, TF may start single-stepping.
template <Bus B>
void Core<B>::SetFlags(uint16_t value) {
  r_.flags = RealModeFlags(value);
  checkInterrupts_ = true;
  until_ = 0;
}

}  // namespace pc::cpu286
