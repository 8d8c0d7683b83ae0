// Memory and processes: the memory control block calls, EXEC (dos_exec.cpp),
// the ways a program ends (the calls and interrupts 20h, 23h, 27h), the exit
// code, the current PSP, the PSPs a program makes itself (26h, and DOS 2's
// 55h that DEBUG-like tools use) and the allocation strategy.
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

DosFunctionRows DosProcess::Functions() {
  // Ending a program does not look for Ctrl-C first.
  constexpr auto ending = [](uint8_t ah, DosHandler serve) {
    return DosFunction{ah, serve, Reports::CarryAndAx, InDosCount::Counted, BreakCheck::Skipped};
  };
  // DOS serves these before it switches stacks.
  constexpr auto outsideInDos = [](uint8_t ah, DosHandler serve) {
    return DosFunction{ah, serve, Reports::RegistersOnly, InDosCount::Untouched};
  };
  static constexpr DosFunction kRows[] = {
      ending(0x00, Serve<&DosProcess::Terminate>),
      ending(0x31, Serve<&DosProcess::StayResident>),
      {0x26, Serve<&DosProcess::CreatePsp>, Reports::RegistersOnly},
      {0x55, Serve<&DosProcess::CreateChildPsp>, Reports::RegistersOnly},
      {0x48, Serve<&DosProcess::Allocate>},
      {0x49, Serve<&DosProcess::FreeBlock>},
      {0x4A, Serve<&DosProcess::ResizeBlock>},
      {0x4B, Serve<&DosProcess::Exec>},
      ending(0x4C, Serve<&DosProcess::EndWithCode>),
      {0x4D, Serve<&DosProcess::ExitCode>},
      outsideInDos(0x50, Serve<&DosProcess::SetPsp>),
      outsideInDos(0x51, Serve<&DosProcess::GetPsp>),
      {0x58, Serve<&DosProcess::StrategyCall>},
      outsideInDos(0x62, Serve<&DosProcess::GetPsp>),
  };
  return kRows;
}

void DosProcess::StartPsp(uint16_t psp, uint16_t memoryEnd, uint16_t parent) {
  Psp& p = kernel_.PspAt(psp);
  p.int20[0] = 0xCD;
  p.int20[1] = 0x20;
  p.memoryEnd = memoryEnd;
  p.parentPsp = parent;
  p.handleCount = kPspHandleCount;
  p.handleTable = MakeFar(psp, offsetof(Psp, handles));
  p.previousPsp = FarPtr{0xFFFF, 0xFFFF};
  p.dosCall[0] = 0xCD;
  p.dosCall[1] = 0x21;
  p.dosCall[2] = 0xCB;
}

void DosProcess::SetupRootPsp() {
  StartPsp(kRootPspSegment, kMemoryEndSegment, kRootPspSegment);
  Psp& p = kernel_.PspAt(kRootPspSegment);
  std::memset(p.handles, kUnusedHandle, sizeof p.handles);
  p.tail[0] = 0x0D;
  files_.OpenStandardConsole(kRootPspSegment);
  std::string env = "COMSPEC=" + machine_.config().shell + '\0' + "PATH=C:\\" + '\0' + '\0';
  if (env.size() > kBootEnvironmentBytes) env = std::string("\0\0", 2);
  mem_.CopyIn(MakeFar(kSegment, kBootEnvironment).ToLinear(),
              std::span(reinterpret_cast<const uint8_t*>(env.data()), env.size()));
  p.environment = static_cast<uint16_t>(kSegment + kBootEnvironment / 16);
  DosVariables& v = kernel_.Vars();
  v.currentPsp = kRootPspSegment;
  v.dta = MakeFar(kRootPspSegment, 0x80);
}

DosError DosProcess::Terminate(Regs&) {
  EndProgram(0, EndKind::Normal);
}

DosError DosProcess::StayResident(Regs& r) {
  EndProgram(r.AL(), EndKind::StayResident, r.dx);
}

DosError DosProcess::EndWithCode(Regs& r) {
  EndProgram(r.AL(), EndKind::Normal);
}

void DosProcess::Int20(Cpu&) {
  EndProgram(0, EndKind::Normal);
}

void DosProcess::Int23(Cpu&) {
  EndProgram(0, EndKind::CtrlC);
}

// The bytes to keep, rounded up to whole paragraphs.
void DosProcess::Int27(Cpu& cpu) {
  EndProgram(0, EndKind::StayResident, static_cast<uint16_t>((uint32_t{cpu.r.dx} + 15) >> 4));
}

DosError DosProcess::ExitCode(Regs& r) {
  DosVariables& v = kernel_.Vars();
  r.ax = v.exitCode;
  v.exitCode = 0;
  return DosError::None;
}

// A copy of the current PSP at DX:0000 with the vectors 22h-24h of now. Its
// handle table is the copied one, its own, and nothing is opened again.
DosError DosProcess::CreatePsp(Regs& r) {
  CopyPsp(r.dx);
  return DosError::None;
}

// A child of the current program at DX:0000, which inherits its handles as
// an EXEC's child would, and becomes the current PSP. From DOS 3 on SI is
// the end of its memory.
DosError DosProcess::CreateChildPsp(Regs& r) {
  uint16_t parent = kernel_.CurrentPsp();
  CopyPsp(r.dx);
  Psp& child = kernel_.PspAt(r.dx);
  child.parentPsp = parent;
  if (kernel_.DosAtLeast(3, 0)) child.memoryEnd = r.si;
  files_.InheritHandles(parent, r.dx);
  kernel_.Vars().currentPsp = r.dx;
  return DosError::None;
}

void DosProcess::CopyPsp(uint16_t segment) {
  uint16_t current = kernel_.CurrentPsp();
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

DosError DosProcess::SetPsp(Regs& r) {
  kernel_.Vars().currentPsp = r.bx;
  return DosError::None;
}

DosError DosProcess::GetPsp(Regs& r) {
  r.bx = kernel_.Vars().currentPsp;
  return DosError::None;
}

DosError DosProcess::StrategyCall(Regs& r) {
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

DosError DosProcess::Allocate(Regs& r) {
  uint16_t segment = 0, largest = 0;
  auto strategy = static_cast<AllocationStrategy>(kernel_.Vars().allocationStrategy & 3);
  DosError e = arena_.Allocate(r.bx, kernel_.CurrentPsp(), strategy, segment, largest);
  if (e == DosError::None) {
    r.ax = segment;
  } else {
    r.bx = largest;
  }
  return e;
}

DosError DosProcess::FreeBlock(Regs& r) {
  uint16_t segment = r.es;
  DosError e = arena_.Free(segment);
  // A program that frees its own block (a resident one removing itself) has
  // ended its run.
  if (e == DosError::None) ReleaseRun(segment);
  return e;
}

void DosProcess::ReleaseRun(uint16_t psp) {
  machine_.code().Release(psp);
  if (auto* registry = machine_.Find<ProgramRegistry>()) registry->Release(psp);
}

DosError DosProcess::ResizeBlock(Regs& r) {
  uint16_t largest = 0;
  DosError e = arena_.Resize(r.es, r.bx, largest);
  if (e == DosError::InsufficientMemory) r.bx = largest;
  return e;
}

}  // namespace pc
