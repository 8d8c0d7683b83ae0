// The run time's start: the data segment and the heap laid out, the vectors
// it takes over with their previous values kept (and put back once), and the
// code a program registers inside its own memory.
#include "pc/runtime/runtime.h"

#include <stdexcept>

#include "pc/machine/code_map.h"
#include "pc/machine/errors.h"
#include "pc/runtime/program.h"

namespace pc {

RuntimeLink::RuntimeLink(const ProgramRun& run) : platform_(&run.platform) {}

Runtime::Runtime(RuntimeLink link, uint16_t psp, uint16_t dataSegment, uint16_t dataBytes)
    : platform_(*link.platform_), psp_(psp), dataSegment_(dataSegment), dataBytes_(dataBytes) {
  if (dataBytes_ < sizeof(RuntimeData)) {
    throw std::logic_error("a program's data segment must hold the run time's record");
  }
}

RuntimeData& Runtime::Data() {
  return memory().Ref<RuntimeData>(FarPtr{0, dataSegment_});
}

// --- Start ---

void Runtime::Start() {
  if (Linear{dataSegment_} * 16 < CodeAt(kCodeBytes).ToLinear()) {
    throw std::logic_error("a program's data segment overlaps the run time's code");
  }
  memory().Fill(Linear{dataSegment_} * 16, dataBytes_, 0);
  cpu().r.ds = dataSegment_;
  RuntimeData& d = Data();
  d.prefixSeg = psp_;

  // The heap starts above the stack DOS set up: SS:SP points at its top.
  uint32_t stackParagraphs = cpu().r.sp == 0 ? 0x1000 : (uint32_t{cpu().r.sp} + 15) / 16;
  uint32_t heapSegment = cpu().r.ss + stackParagraphs;
  uint16_t endSegment = memory().Read16(Linear{psp_} * 16 + 2);
  if (heapSegment > endSegment) heapSegment = endSegment;
  FarPtr org{0, static_cast<uint16_t>(heapSegment)};
  d.heapOrg = org;
  d.heapPtr = org;
  d.heapEnd = FarPtr{0, endSegment};
  d.freeList = FarPtr{};
  d.exitProc = FarPtr{};
  TakeVectors();
}

void Runtime::TakeVectors() {
  ProgramPlatform* m = &platform_;
  uint16_t psp = psp_, ds = dataSegment_, bytes = dataBytes_;

  RegisterCode(CodeAt(kDivisionErrorEntry), "runtime: division error", [=](Processor& cpu) {
    // The interrupt frame holds the address of the failing division.
    Linear frame = cpu.CurrentFrame();
    FarPtr at{cpu.memory().Read16(frame), cpu.memory().Read16(frame + 2)};
    Runtime rt(*m, psp, ds, bytes);
    // Another program's division (one this program started) is not this
    // program's error: the handler before ours ends that program.
    Linear start = Linear{psp} * 16;
    Linear end = Linear{cpu.memory().Read16(start + 2)} * 16;
    FarPtr previous = rt.SavedVector(0x00);
    if ((at.ToLinear() < start || at.ToLinear() >= end) && !previous.IsNull()) {
      cpu.JumpFar(previous);
      return;
    }
    rt.RunError(static_cast<uint8_t>(RunErrorCode::DivisionByZero), at);
  });
  RegisterCode(CodeAt(kCtrlCEntry), "runtime: Ctrl-C",
               [=](Processor&) { Runtime(*m, psp, ds, bytes).Halt(255); });
  RegisterCode(CodeAt(kCriticalErrorEntry), "runtime: critical error", [=](Processor& cpu) {
    Regs caller = cpu.r;
    Runtime rt(*m, psp, ds, bytes);
    uint8_t major = rt.DosMajor();
    // The failed operation reports 150 plus the driver's error code.
    rt.Data().inOutRes = static_cast<uint16_t>(150 + (caller.di & 0xFF));
    cpu.r = caller;
    // Fail exists from DOS 3.0 on; DOS 2 can only be told to ignore, since
    // abort would end the program without its exit procedures.
    cpu.r.SetAL(major >= 3 ? 3 : 0);
  });
  RegisterCode(CodeAt(kCtrlBreakEntry), "runtime: Ctrl-Break", [=](Processor& cpu) {
    // Passed on, so DOS still sees the break and raises Ctrl-C at its next
    // check.
    FarPtr previous = Runtime(*m, psp, ds, bytes).SavedVector(0x1B);
    if (!previous.IsNull()) cpu.JumpFar(previous);
  });
  RegisterCode(CodeAt(kBareEntry), "runtime: interrupt return", [](Processor&) {});

  RuntimeData& d = Data();
  for (size_t i = 0; i < kRuntimeVectorCount; ++i) {
    uint8_t v = kRuntimeVectors[i];
    d.savedVectors[i] = GetVector(v);
    uint16_t entry = v == 0x00   ? kDivisionErrorEntry
                     : v == 0x23 ? kCtrlCEntry
                     : v == 0x24 ? kCriticalErrorEntry
                     : v == 0x1B ? kCtrlBreakEntry
                                 : kBareEntry;
    SetVector(v, CodeAt(entry));
  }
  d.vectorsTaken = 1;
}

FarPtr Runtime::SavedVector(uint8_t vector) {
  for (size_t i = 0; i < kRuntimeVectorCount; ++i) {
    if (kRuntimeVectors[i] == vector) return Data().savedVectors[i];
  }
  return FarPtr{};
}

void Runtime::RestoreVectors() {
  RuntimeData& d = Data();
  // Once only: by a later call another program may have hooked one of them,
  // and writing the old values again would unhook it.
  if (!d.vectorsTaken) return;
  d.vectorsTaken = 0;
  for (size_t i = 0; i < kRuntimeVectorCount; ++i) SetVector(kRuntimeVectors[i], d.savedVectors[i]);
}

void Runtime::RegisterCode(FarPtr at, std::string name, ProgramCode code) {
  Linear a = at.ToLinear();
  Linear blockStart = Linear{psp_} * 16;
  Linear blockEnd = Linear{memory().Read16(blockStart + 2)} * 16;
  if (a < blockStart || (blockEnd > blockStart && a + CodeMap::kTagSize > blockEnd)) {
    throw std::logic_error("code registered outside the program's memory: " + name);
  }
  platform_.RegisterProgramCode(at, std::move(name), std::move(code), psp_);
}

void Runtime::Log(std::string_view line) {
  platform_.Log(line);
}

}  // namespace pc
