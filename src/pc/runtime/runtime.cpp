#include "pc/runtime/runtime.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "pc/dos/program.h"
#include "pc/machine/errors.h"

namespace pc {

namespace {

constexpr Linear kEnvironmentLimit = 0x8000;  // DOS environments stay below 32 KB
constexpr int kMaxExitProcedures = 4096;      // a chain longer than this loops

Linear Lin(FarPtr p) {
  return p.ToLinear();
}

uint32_t RoundToGranule(uint32_t bytes) {
  return (bytes + kHeapGranule - 1) & ~uint32_t{kHeapGranule - 1};
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// DOS calls take their pointers in DS and ES; the caller's values come back
// afterwards, so a wrapper never leaves a segment register changed.
class SegmentKeeper {
 public:
  explicit SegmentKeeper(Cpu& cpu) : cpu_(cpu), ds_(cpu.r.ds), es_(cpu.r.es) {}
  ~SegmentKeeper() {
    cpu_.r.ds = ds_;
    cpu_.r.es = es_;
  }
  SegmentKeeper(const SegmentKeeper&) = delete;
  SegmentKeeper& operator=(const SegmentKeeper&) = delete;

 private:
  Cpu& cpu_;
  uint16_t ds_;
  uint16_t es_;
};

}  // namespace

Runtime::Runtime(Machine& machine, uint16_t psp, uint16_t dataSegment, uint16_t dataBytes)
    : machine_(machine), psp_(psp), dataSegment_(dataSegment), dataBytes_(dataBytes) {
  if (dataBytes_ < sizeof(RuntimeData)) {
    throw std::logic_error("a program's data segment must hold the run time's record");
  }
}

RuntimeData& Runtime::Data() {
  return memory().Ref<RuntimeData>(FarPtr{0, dataSegment_});
}

// --- Start ---

void Runtime::Start() {
  if (Linear{dataSegment_} * 16 < Lin(CodeAt(kCodeBytes))) {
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
  Machine* m = &machine_;
  uint16_t psp = psp_, ds = dataSegment_, bytes = dataBytes_;

  RegisterCode(CodeAt(kDivisionErrorEntry), "runtime: division error", [=](Cpu& cpu) {
    // The interrupt frame holds the address of the failing division.
    Linear frame = cpu.CurrentFrame();
    FarPtr at{cpu.memory().Read16(frame), cpu.memory().Read16(frame + 2)};
    Runtime(*m, psp, ds, bytes).RunError(static_cast<uint8_t>(RunErrorCode::DivisionByZero), at);
  });
  RegisterCode(CodeAt(kCtrlCEntry), "runtime: Ctrl-C",
               [=](Cpu&) { Runtime(*m, psp, ds, bytes).Halt(255); });
  RegisterCode(CodeAt(kCriticalErrorEntry), "runtime: critical error", [=](Cpu& cpu) {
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
  RegisterCode(CodeAt(kCtrlBreakEntry), "runtime: Ctrl-Break", [=](Cpu& cpu) {
    // Passed on, so DOS still sees the break and raises Ctrl-C at its next
    // check.
    FarPtr previous = Runtime(*m, psp, ds, bytes).SavedVector(0x1B);
    if (!previous.IsNull()) cpu.JumpFar(previous);
  });
  RegisterCode(CodeAt(kBareEntry), "runtime: interrupt return", [](Cpu&) {});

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

void Runtime::RegisterCode(FarPtr at, std::string name, CodeFn fn) {
  Linear a = Lin(at);
  Linear blockStart = Linear{psp_} * 16;
  Linear blockEnd = Linear{memory().Read16(blockStart + 2)} * 16;
  if (a < blockStart || (blockEnd > blockStart && a + CodeMap::kTagSize > blockEnd)) {
    throw std::logic_error("code registered outside the program's memory: " + name);
  }
  auto* registry = machine_.Find<ProgramRegistry>();
  machine_.code().Register(at, std::move(name), std::move(fn), psp_,
                           registry ? registry->Instance(psp_) : nullptr);
}

// --- Parameters and environment ---

std::string Runtime::CommandTail() {
  Linear tail = Linear{psp_} * 16 + 0x80;
  uint8_t length = std::min<uint8_t>(memory().Read8(tail), 127);
  std::string s;
  for (uint8_t i = 0; i < length; ++i) {
    char c = static_cast<char>(memory().Read8(tail + 1 + i));
    if (c == '\r') break;
    s.push_back(c);
  }
  return s;
}

namespace {

std::vector<std::string> SplitParameters(std::string_view tail) {
  std::vector<std::string> params;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && static_cast<unsigned char>(tail[i]) <= ' ') ++i;
    size_t start = i;
    while (i < tail.size() && static_cast<unsigned char>(tail[i]) > ' ') ++i;
    if (i > start) params.emplace_back(tail.substr(start, i - start));
  }
  return params;
}

}  // namespace

int Runtime::ParamCount() {
  return static_cast<int>(SplitParameters(CommandTail()).size());
}

std::string Runtime::ParamStr(int i) {
  if (i == 0) {
    uint16_t env = EnvironmentSegment();
    if (DosMajor() < 3 || env == 0) return {};
    // After the strings' closing empty string: a word count, then the path.
    Linear base = Linear{env} * 16;
    Linear o = 0;
    while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) {
      while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) ++o;
      ++o;
    }
    if (o >= kEnvironmentLimit) return {};
    o += 1;
    if (memory().Read16(base + o) == 0) return {};
    return memory().ReadAsciiz(FarPtr{0, env}.Plus(static_cast<uint16_t>(o + 2)), 128);
  }
  auto params = SplitParameters(CommandTail());
  if (i < 0 || static_cast<size_t>(i) > params.size()) return {};
  return params[static_cast<size_t>(i) - 1];
}

uint16_t Runtime::EnvironmentSegment() {
  return memory().Read16(Linear{psp_} * 16 + 0x2C);
}

std::string Runtime::GetEnv(std::string_view name) {
  uint16_t env = EnvironmentSegment();
  if (env == 0) return {};
  Linear base = Linear{env} * 16;
  Linear o = 0;
  while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) {
    std::string entry;
    while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) {
      entry.push_back(static_cast<char>(memory().Read8(base + o)));
      ++o;
    }
    ++o;
    size_t eq = entry.find('=');
    if (eq != std::string::npos &&
        SameNameIgnoringCase(std::string_view(entry).substr(0, eq), name)) {
      return entry.substr(eq + 1);
    }
  }
  return {};
}

uint8_t Runtime::DosMajor() {
  Regs saved = cpu().r;
  cpu().r.ax = 0x3000;
  cpu().Int(0x21);
  uint8_t major = cpu().r.AL();
  cpu().r = saved;
  return major;
}

uint8_t Runtime::DosMinor() {
  Regs saved = cpu().r;
  cpu().r.ax = 0x3000;
  cpu().Int(0x21);
  uint8_t minor = cpu().r.AH();
  cpu().r = saved;
  return minor;
}

// --- Heap ---

FarPtr Runtime::HeapOrg() {
  return Data().heapOrg;
}
FarPtr Runtime::HeapPtr() {
  return Data().heapPtr;
}
FarPtr Runtime::HeapEnd() {
  return Data().heapEnd;
}
void Runtime::SetHeapEnd(FarPtr end) {
  Data().heapEnd = end;
}

HeapFreeBlock& Runtime::FreeAt(FarPtr p) {
  return memory().Ref<HeapFreeBlock>(p);
}

// The free block after `from` (nil for the list head), checked: the list
// runs upwards through the heap in whole granules, so a corrupt link ends
// the program instead of wandering through memory.
FarPtr Runtime::NextFree(FarPtr from, Linear after) {
  RuntimeData& d = Data();
  FarPtr next = from.IsNull() ? FarPtr(d.freeList) : FarPtr(FreeAt(from).next);
  if (next.IsNull()) return next;
  Linear org = Lin(d.heapOrg), top = Lin(d.heapPtr), a = Lin(next);
  bool ok = a >= org && a < top && (a - org) % kHeapGranule == 0 && (from.IsNull() || a > after);
  if (ok) {
    uint32_t size = FreeAt(next).bytes;
    ok = size != 0 && size % kHeapGranule == 0 && a + size <= top;
  }
  if (!ok) RunError(static_cast<uint8_t>(RunErrorCode::InvalidPointer));
  return next;
}

FarPtr Runtime::GetMem(uint16_t bytes) {
  if (bytes == 0) return FarPtr{};
  uint32_t size = RoundToGranule(bytes);
  RuntimeData& d = Data();
  FarPtr prev{};
  for (FarPtr cur = NextFree(FarPtr{}, 0); !cur.IsNull(); cur = NextFree(cur, Lin(cur))) {
    HeapFreeBlock block = FreeAt(cur);
    if (block.bytes >= size) {
      FarPtr rest = block.next;
      if (block.bytes > size) {
        rest = Normalise(Lin(cur) + size);
        HeapFreeBlock& r = FreeAt(rest);
        r.next = FarPtr(block.next);
        r.bytes = block.bytes - size;
      }
      if (prev.IsNull()) {
        d.freeList = rest;
      } else {
        FreeAt(prev).next = rest;
      }
      return cur;
    }
    prev = cur;
  }
  Linear top = Lin(d.heapPtr), end = Lin(d.heapEnd);
  if (end < top || end - top < size) return FarPtr{};
  d.heapPtr = Normalise(top + size);
  return Normalise(top);
}

void Runtime::FreeMem(FarPtr block, uint16_t bytes) {
  if (block.IsNull() || bytes == 0) return;
  uint32_t size = RoundToGranule(bytes);
  RuntimeData& d = Data();
  Linear org = Lin(d.heapOrg), top = Lin(d.heapPtr), a = Lin(block);
  auto invalid = [&] { RunError(static_cast<uint8_t>(RunErrorCode::InvalidPointer)); };
  if (a < org || a + size > top || (a - org) % kHeapGranule != 0) invalid();

  // The free blocks around the new one: before2 -> before -> [new] -> after.
  FarPtr before2{}, before{}, after = NextFree(FarPtr{}, 0);
  while (!after.IsNull() && Lin(after) < a) {
    before2 = before;
    before = after;
    after = NextFree(after, Lin(after));
  }
  if (!before.IsNull() && Lin(before) + FreeAt(before).bytes > a) invalid();
  if (!after.IsNull() && a + size > Lin(after)) invalid();

  FarPtr merged = Normalise(a);
  FarPtr mergedPrev = before;
  FarPtr next = after;
  if (!after.IsNull() && a + size == Lin(after)) {
    size += FreeAt(after).bytes;
    next = FreeAt(after).next;
  }
  if (!before.IsNull() && Lin(before) + FreeAt(before).bytes == a) {
    HeapFreeBlock& b = FreeAt(before);
    b.bytes = b.bytes + size;
    b.next = next;
    merged = before;
    mergedPrev = before2;
  } else {
    HeapFreeBlock& n = FreeAt(merged);
    n.next = next;
    n.bytes = size;
    if (before.IsNull()) {
      d.freeList = merged;
    } else {
      FreeAt(before).next = merged;
    }
  }

  // A free block that reaches the top goes back to the unused space.
  HeapFreeBlock& m = FreeAt(merged);
  if (Lin(merged) + m.bytes == top) {
    if (mergedPrev.IsNull()) {
      d.freeList = FarPtr{};
    } else {
      FreeAt(mergedPrev).next = FarPtr{};
    }
    d.heapPtr = merged;
  }
}

uint32_t Runtime::MemAvail() {
  RuntimeData& d = Data();
  Linear top = Lin(d.heapPtr), end = Lin(d.heapEnd);
  uint32_t total = end > top ? end - top : 0;
  for (FarPtr cur = NextFree(FarPtr{}, 0); !cur.IsNull(); cur = NextFree(cur, Lin(cur))) {
    total += FreeAt(cur).bytes;
  }
  return total;
}

uint32_t Runtime::MaxAvail() {
  RuntimeData& d = Data();
  Linear top = Lin(d.heapPtr), end = Lin(d.heapEnd);
  uint32_t largest = end > top ? end - top : 0;
  for (FarPtr cur = NextFree(FarPtr{}, 0); !cur.IsNull(); cur = NextFree(cur, Lin(cur))) {
    largest = std::max<uint32_t>(largest, FreeAt(cur).bytes);
  }
  return largest;
}

// --- Ending ---

FarPtr Runtime::ExitProc() {
  return Data().exitProc;
}
void Runtime::SetExitProc(FarPtr proc) {
  Data().exitProc = proc;
}
uint8_t Runtime::ExitCode() {
  return static_cast<uint8_t>(Data().exitCode);
}

uint16_t Runtime::IoResult() {
  uint16_t result = Data().inOutRes;
  Data().inOutRes = 0;
  return result;
}

void Runtime::Halt(uint8_t exitCode) {
  RuntimeData& d = Data();
  d.exitCode = exitCode;
  for (int n = 0;; ++n) {
    FarPtr proc = d.exitProc;
    if (proc.IsNull()) break;
    if (n == kMaxExitProcedures) cpu().Fault("exit procedure chain does not end");
    d.exitProc = FarPtr{};
    cpu().CallFar(proc);
  }
  RestoreVectors();
  FarPtr at = d.errorAddr;
  if (!at.IsNull()) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %u at %04X:%04X.",
                  static_cast<unsigned>(d.exitCode & 0xFF),
                  static_cast<unsigned>(static_cast<uint16_t>(at.segment - LoadSegment())),
                  static_cast<unsigned>(at.offset));
    // On a line of its own: a new line first unless the cursor is at the
    // start of one.
    bool atLineStart = true;
    if (!memory().Vector(0x10).IsNull()) {
      Regs saved = cpu().r;
      cpu().r.ax = 0x0300;
      cpu().r.bx = 0;
      cpu().Int(0x10);
      atLineStart = cpu().r.DL() == 0;
      cpu().r = saved;
    }
    if (!atLineStart) Write("\r\n");
    WriteLine(text);
  }
  EndProgram(static_cast<uint8_t>(d.exitCode));
}

void Runtime::RunError(uint8_t code) {
  RunError(code, FarPtr{cpu().r.ip, cpu().r.cs});
}

void Runtime::RunError(uint8_t code, FarPtr at) {
  // A nil address would read as "no error"; the first byte of the IVT is
  // never program code.
  Data().errorAddr = at.IsNull() ? FarPtr{1, 0} : at;
  Halt(code);
}

void Runtime::EndProgram(uint8_t exitCode) {
  cpu().r.ax = static_cast<uint16_t>(0x4C00 | exitCode);
  cpu().Int(0x21);
  cpu().Fault("DOS returned from terminate (function 4Ch)");
}

void Runtime::Keep(uint8_t exitCode, uint16_t paragraphs) {
  RestoreVectors();
  cpu().r.ax = static_cast<uint16_t>(0x3100 | exitCode);
  cpu().r.dx = paragraphs;
  cpu().Int(0x21);
  cpu().Fault("DOS returned from terminate and stay resident (function 31h)");
}

// --- DOS calls ---

DosResult Runtime::Call() {
  cpu().Int(0x21);
  return DosResult{cpu().r.ax, cpu().r.Carry()};
}

FarPtr Runtime::PutPath(int which, std::string_view path) {
  FarPtr at = DataAt(static_cast<uint16_t>(offsetof(RuntimeData, pathBuffer) + which * 128));
  memory().WriteAsciiz(at, path);
  return at;
}

DosResult Runtime::PathCall(uint16_t ax, std::string_view path) {
  // A path cut to fit could name another file.
  if (path.size() > 127) return DosResult{kDosErrorPathNotFound, true};
  SegmentKeeper keep(cpu());
  FarPtr p = PutPath(0, path);
  cpu().r.ax = ax;
  cpu().r.ds = p.segment;
  cpu().r.dx = p.offset;
  return Call();
}

DosResult Runtime::Create(std::string_view path, uint16_t attributes) {
  cpu().r.cx = attributes;
  return PathCall(0x3C00, path);
}

DosResult Runtime::Open(std::string_view path, uint8_t mode) {
  return PathCall(static_cast<uint16_t>(0x3D00 | mode), path);
}

DosResult Runtime::Close(uint16_t handle) {
  cpu().r.ax = 0x3E00;
  cpu().r.bx = handle;
  return Call();
}

DosResult Runtime::HandleTransfer(uint16_t ax, uint16_t handle, FarPtr buffer, uint16_t count) {
  SegmentKeeper keep(cpu());
  cpu().r.ax = ax;
  cpu().r.bx = handle;
  cpu().r.cx = count;
  cpu().r.ds = buffer.segment;
  cpu().r.dx = buffer.offset;
  return Call();
}

DosResult Runtime::Read(uint16_t handle, FarPtr buffer, uint16_t count) {
  return HandleTransfer(0x3F00, handle, buffer, count);
}

DosResult Runtime::Write(uint16_t handle, FarPtr buffer, uint16_t count) {
  return HandleTransfer(0x4000, handle, buffer, count);
}

DosResult Runtime::Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position) {
  uint32_t o = static_cast<uint32_t>(offset);
  cpu().r.ax = static_cast<uint16_t>(0x4200 | origin);
  cpu().r.bx = handle;
  cpu().r.cx = static_cast<uint16_t>(o >> 16);
  cpu().r.dx = static_cast<uint16_t>(o);
  DosResult r = Call();
  if (position) *position = r.Ok() ? (uint32_t{cpu().r.dx} << 16) | cpu().r.ax : 0;
  return r;
}

DosResult Runtime::Delete(std::string_view path) {
  return PathCall(0x4100, path);
}

DosResult Runtime::GetAttributes(std::string_view path) {
  DosResult r = PathCall(0x4300, path);
  if (r.Ok()) r.ax = cpu().r.cx;
  return r;
}

DosResult Runtime::SetAttributes(std::string_view path, uint16_t attributes) {
  cpu().r.cx = attributes;
  return PathCall(0x4301, path);
}

DosResult Runtime::Rename(std::string_view from, std::string_view to) {
  if (from.size() > 127 || to.size() > 127) return DosResult{kDosErrorPathNotFound, true};
  SegmentKeeper keep(cpu());
  FarPtr a = PutPath(0, from);
  FarPtr b = PutPath(1, to);
  cpu().r.ax = 0x5600;
  cpu().r.ds = a.segment;
  cpu().r.dx = a.offset;
  cpu().r.es = b.segment;
  cpu().r.di = b.offset;
  return Call();
}

DosResult Runtime::FindFirst(std::string_view pattern, uint16_t attributes) {
  cpu().r.cx = attributes;
  return PathCall(0x4E00, pattern);
}

DosResult Runtime::FindNext() {
  cpu().r.ax = 0x4F00;
  return Call();
}

FarPtr Runtime::GetDta() {
  SegmentKeeper keep(cpu());
  cpu().r.ax = 0x2F00;
  cpu().Int(0x21);
  return FarPtr{cpu().r.bx, cpu().r.es};
}

void Runtime::SetDta(FarPtr dta) {
  SegmentKeeper keep(cpu());
  cpu().r.ax = 0x1A00;
  cpu().r.ds = dta.segment;
  cpu().r.dx = dta.offset;
  cpu().Int(0x21);
}

FarPtr Runtime::GetVector(uint8_t n) {
  SegmentKeeper keep(cpu());
  cpu().r.ax = static_cast<uint16_t>(0x3500 | n);
  cpu().Int(0x21);
  return FarPtr{cpu().r.bx, cpu().r.es};
}

void Runtime::SetVector(uint8_t n, FarPtr to) {
  SegmentKeeper keep(cpu());
  cpu().r.ax = static_cast<uint16_t>(0x2500 | n);
  cpu().r.ds = to.segment;
  cpu().r.dx = to.offset;
  cpu().Int(0x21);
}

uint8_t Runtime::GetDrive() {
  cpu().r.ax = 0x1900;
  cpu().Int(0x21);
  return cpu().r.AL();
}

void Runtime::SetDrive(uint8_t drive) {
  cpu().r.ax = 0x0E00;
  cpu().r.dx = drive;
  cpu().Int(0x21);
}

DosResult Runtime::MkDir(std::string_view path) {
  return PathCall(0x3900, path);
}

DosResult Runtime::RmDir(std::string_view path) {
  return PathCall(0x3A00, path);
}

DosResult Runtime::ChDir(std::string_view path) {
  return PathCall(0x3B00, path);
}

DosResult Runtime::GetCurDir(uint8_t drive, std::string* dir) {
  SegmentKeeper keep(cpu());
  FarPtr buffer = PutPath(1, "");
  cpu().r.ax = 0x4700;
  cpu().r.dx = drive;
  cpu().r.ds = buffer.segment;
  cpu().r.si = buffer.offset;
  DosResult r = Call();
  if (dir) *dir = r.Ok() ? memory().ReadAsciiz(buffer, 64) : std::string();
  return r;
}

DosResult Runtime::DiskFree(uint8_t drive, uint32_t* freeBytes) {
  cpu().r.ax = 0x3600;
  cpu().r.dx = drive;
  cpu().Int(0x21);
  DosResult r{cpu().r.ax, cpu().r.ax == 0xFFFF};
  uint64_t bytes = r.carry ? 0 : uint64_t{cpu().r.ax} * cpu().r.bx * cpu().r.cx;
  if (freeBytes) *freeBytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
  return r;
}

DosResult Runtime::AllocMem(uint16_t paragraphs) {
  cpu().r.ax = 0x4800;
  cpu().r.bx = paragraphs;
  return Call();
}

DosResult Runtime::FreeBlock(uint16_t segment) {
  SegmentKeeper keep(cpu());
  cpu().r.ax = 0x4900;
  cpu().r.es = segment;
  return Call();
}

DosResult Runtime::SetBlock(uint16_t segment, uint16_t paragraphs) {
  SegmentKeeper keep(cpu());
  cpu().r.ax = 0x4A00;
  cpu().r.es = segment;
  cpu().r.bx = paragraphs;
  return Call();
}

DosResult Runtime::Exec(std::string_view path, std::string_view tail) {
  if (path.size() > 127) return DosResult{kDosErrorPathNotFound, true};
  SegmentKeeper keep(cpu());
  constexpr uint16_t kIo = offsetof(RuntimeData, ioBuffer);
  constexpr uint16_t kTail = kIo, kParams = kIo + 128, kFcb1 = kIo + 144, kFcb2 = kIo + 160;
  tail = tail.substr(0, 126);
  FarPtr tailAt = DataAt(kTail);
  memory().Write8(tailAt, static_cast<uint8_t>(tail.size()));
  for (size_t i = 0; i < tail.size(); ++i) {
    memory().Write8(tailAt.Plus(static_cast<uint16_t>(1 + i)), static_cast<uint8_t>(tail[i]));
  }
  memory().Write8(tailAt.Plus(static_cast<uint16_t>(1 + tail.size())), '\r');
  // Two unopened FCBs: default drive, blank name.
  for (uint16_t fcb : {kFcb1, kFcb2}) {
    memory().Write8(DataAt(fcb), 0);
    memory().Fill(DataAt(fcb).Plus(1).ToLinear(), 11, ' ');
    memory().Fill(DataAt(fcb).Plus(12).ToLinear(), 4, 0);
  }
  // The parameter block: environment 0 (a copy of the parent's), then far
  // pointers to the tail and the two FCBs.
  Linear params = Lin(DataAt(kParams));
  memory().Write16(params, 0);
  memory().WriteFar(params + 2, tailAt);
  memory().WriteFar(params + 6, DataAt(kFcb1));
  memory().WriteFar(params + 10, DataAt(kFcb2));
  FarPtr pathAt = PutPath(0, path);
  cpu().r.ax = 0x4B00;
  cpu().r.ds = pathAt.segment;
  cpu().r.dx = pathAt.offset;
  cpu().r.es = dataSegment_;
  cpu().r.bx = kParams;
  return Call();
}

uint16_t Runtime::ChildExitCode() {
  cpu().r.ax = 0x4D00;
  cpu().Int(0x21);
  return cpu().r.ax;
}

void Runtime::Write(std::string_view text) {
  constexpr uint16_t kIo = offsetof(RuntimeData, ioBuffer);
  while (!text.empty()) {
    size_t n = std::min<size_t>(text.size(), sizeof(RuntimeData::ioBuffer));
    for (size_t i = 0; i < n; ++i) {
      memory().Write8(DataAt(static_cast<uint16_t>(kIo + i)), static_cast<uint8_t>(text[i]));
    }
    DosResult r = Write(1, DataAt(kIo), static_cast<uint16_t>(n));
    if (!r.Ok() || r.ax == 0) return;  // the output is gone or full: nothing more to do
    text.remove_prefix(std::min<size_t>(r.ax, n));
  }
}

void Runtime::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

}  // namespace pc
