// Memory and processes: the memory control block calls, EXEC (dos_exec.cpp),
// the ways a program ends, the exit code, the current PSP, the PSPs a
// program makes itself (26h, and DOS 2's 55h that DEBUG-like tools use) and
// the allocation strategy.
#include <cstring>

#include "pc/dos/dos.h"

namespace pc {

Dos::FunctionRows Dos::MemoryProcessFunctions() {
  // Ending a program does not look for Ctrl-C first.
  constexpr auto ending = [](uint8_t ah, DosHandler serve) {
    return Function{ah, serve, Reports::CarryAndAx, InDosCount::Counted, BreakCheck::Skipped};
  };
  // DOS serves these before it switches stacks.
  constexpr auto outsideInDos = [](uint8_t ah, DosHandler serve) {
    return Function{ah, serve, Reports::RegistersOnly, InDosCount::Untouched};
  };
  static constexpr Function kRows[] = {
      ending(0x00, Serve<&Dos::Terminate>),
      ending(0x31, Serve<&Dos::StayResident>),
      {0x26, Serve<&Dos::CreatePsp>, Reports::RegistersOnly},
      {0x55, Serve<&Dos::CreateChildPsp>, Reports::RegistersOnly},
      {0x48, Serve<&Dos::Allocate>},
      {0x49, Serve<&Dos::FreeBlock>},
      {0x4A, Serve<&Dos::ResizeBlock>},
      {0x4B, Serve<&Dos::Exec>},
      ending(0x4C, Serve<&Dos::EndWithCode>),
      {0x4D, Serve<&Dos::ExitCode>},
      outsideInDos(0x50, Serve<&Dos::SetPsp>),
      outsideInDos(0x51, Serve<&Dos::GetPsp>),
      {0x58, Serve<&Dos::StrategyCall>},
      outsideInDos(0x62, Serve<&Dos::GetPsp>),
  };
  return kRows;
}

DosError Dos::Terminate(Regs&) {
  EndProgram(0, EndKind::Normal);
}

DosError Dos::StayResident(Regs& r) {
  EndProgram(r.AL(), EndKind::StayResident, r.dx);
}

DosError Dos::EndWithCode(Regs& r) {
  EndProgram(r.AL(), EndKind::Normal);
}

DosError Dos::ExitCode(Regs& r) {
  DosVariables& v = kernel_.Vars();
  r.ax = v.exitCode;
  v.exitCode = 0;
  return DosError::None;
}

// A copy of the current PSP at DX:0000 with the vectors 22h-24h of now. Its
// handle table is the copied one, its own, and nothing is opened again.
DosError Dos::CreatePsp(Regs& r) {
  CopyPsp(r.dx);
  return DosError::None;
}

// A child of the current program at DX:0000, which inherits its handles as
// an EXEC's child would, and becomes the current PSP. From DOS 3 on SI is
// the end of its memory.
DosError Dos::CreateChildPsp(Regs& r) {
  uint16_t parent = CurrentPsp();
  CopyPsp(r.dx);
  Psp& child = kernel_.PspAt(r.dx);
  child.parentPsp = parent;
  if (kernel_.DosAtLeast(3, 0)) child.memoryEnd = r.si;
  files_.InheritHandles(parent, r.dx);
  kernel_.Vars().currentPsp = r.dx;
  return DosError::None;
}

void Dos::CopyPsp(uint16_t segment) {
  uint16_t current = CurrentPsp();
  if (segment == current) return;
  std::array<uint8_t, sizeof(Psp)> bytes;
  mem_.CopyOut(MakeFar(current, 0).ToLinear(), bytes);
  mem_.CopyIn(MakeFar(segment, 0).ToLinear(), bytes);
  Psp& p = kernel_.PspAt(segment);
  p.terminateVector = mem_.Vector(0x22);
  p.breakVector = mem_.Vector(0x23);
  p.criticalVector = mem_.Vector(0x24);
  p.handleCount = kPspHandleCount;
  p.handleTable = MakeFar(segment, offsetof(Psp, handles));
}

DosError Dos::SetPsp(Regs& r) {
  kernel_.Vars().currentPsp = r.bx;
  return DosError::None;
}

DosError Dos::GetPsp(Regs& r) {
  r.bx = kernel_.Vars().currentPsp;
  return DosError::None;
}

DosError Dos::StrategyCall(Regs& r) {
  DosVariables& v = kernel_.Vars();
  if (r.AL() == 0) {
    r.ax = v.allocationStrategy;
    return DosError::None;
  }
  if (r.AL() == 1) {
    if (r.bx > 2) return DosError::InvalidFunction;
    v.allocationStrategy = r.bx;
    return DosError::None;
  }
  return DosError::InvalidFunction;
}

DosError Dos::Allocate(Regs& r) {
  uint16_t segment = 0, largest = 0;
  auto strategy = static_cast<AllocationStrategy>(kernel_.Vars().allocationStrategy & 3);
  DosError e = arena_.Allocate(r.bx, CurrentPsp(), strategy, segment, largest);
  if (e == DosError::None) {
    r.ax = segment;
  } else {
    r.bx = largest;
  }
  return e;
}

DosError Dos::FreeBlock(Regs& r) {
  uint16_t segment = r.es;
  DosError e = arena_.Free(segment);
  // A program that frees its own block (a resident one removing itself) has
  // ended its run.
  if (e == DosError::None) ReleaseRun(segment);
  return e;
}

void Dos::ReleaseRun(uint16_t psp) {
  machine_.code().Release(psp);
  if (auto* registry = machine_.Find<ProgramRegistry>()) registry->Release(psp);
}

DosError Dos::ResizeBlock(Regs& r) {
  uint16_t largest = 0;
  DosError e = arena_.Resize(r.es, r.bx, largest);
  if (e == DosError::InsufficientMemory) r.bx = largest;
  return e;
}

}  // namespace pc
