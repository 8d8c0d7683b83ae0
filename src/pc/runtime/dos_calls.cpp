// Thin calls of the DOS services (interrupt 21h) a program uses, with DOS's
// own results. Paths and small transfers go through buffers in RuntimeData.
#include "pc/runtime/runtime.h"

#include <algorithm>
#include <cstddef>

namespace pc {

namespace {

// DOS calls take their pointers in DS and ES; the caller's values come back
// afterwards, so a wrapper never leaves a segment register changed.
class SegmentKeeper {
 public:
  explicit SegmentKeeper(Processor& cpu) : cpu_(cpu), ds_(cpu.r.ds), es_(cpu.r.es) {}
  ~SegmentKeeper() {
    cpu_.r.ds = ds_;
    cpu_.r.es = es_;
  }
  SegmentKeeper(const SegmentKeeper&) = delete;
  SegmentKeeper& operator=(const SegmentKeeper&) = delete;

 private:
  Processor& cpu_;
  uint16_t ds_;
  uint16_t es_;
};

}  // namespace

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

DosResult Runtime::CreateNew(std::string_view path, uint16_t attributes) {
  cpu().r.cx = attributes;
  return PathCall(0x5B00, path);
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
  if (to.size() > 127) return DosResult{kDosErrorPathNotFound, true};
  // The new name in ES:DI, kept apart from the buffer PathCall fills.
  SegmentKeeper keep(cpu());
  FarPtr b = PutPath(1, to);
  cpu().r.es = b.segment;
  cpu().r.di = b.offset;
  return PathCall(0x5600, from);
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
  // Filled from the first two words of the tail, as a command interpreter
  // does with the parse-name call: programs of DOS 1 and 2 read their file
  // arguments from there.
  cpu().r.ds = dataSegment_;
  cpu().r.si = tailAt.Plus(1).offset;
  for (uint16_t fcb : {kFcb1, kFcb2}) {
    cpu().r.es = dataSegment_;
    cpu().r.di = fcb;
    cpu().r.ax = 0x2901;  // skip leading separators
    cpu().Int(0x21);
  }
  // The parameter block: environment 0 (a copy of the parent's), then far
  // pointers to the tail and the two FCBs.
  Linear params = DataAt(kParams).ToLinear();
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
