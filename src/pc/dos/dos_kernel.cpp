#include "pc/dos/dos_kernel.h"

#include <cstring>

#include "pc/dos/civil_date.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

DosKernel::DosKernel(Machine& machine, ProgramEnds& ends)
    : machine_(machine), cpu_(machine.cpu()), mem_(machine.memory()), ends_(ends) {
  for (const auto& d : machine.config().drives) {
    char letter = d.letter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') continue;
    DriveConfig c = d;
    c.letter = letter;
    drives_[letter - 'A'] = std::make_unique<HostFolderDrive>(c);
  }
  const auto& cfg = machine.config();
  inDosOffset_ = InDosOffsetFor(cfg.dosMajor, cfg.dosMinor);
  criticalOffset_ = CriticalErrorOffsetFor(cfg.dosMajor, cfg.dosMinor);
}

void DosKernel::PowerOn() {
  context_ = nullptr;
  lastDiskFile_ = -1;
}

uint16_t DosKernel::InDosOffsetFor(uint8_t major, uint8_t minor) {
  if (major < 3) return 0x0290;
  if (major == 3 && minor == 0) return 0x019C;
  return 0x0321;
}

// DOS 2 keeps the critical-error flag after InDOS, DOS 3 and later just
// before it; 3.00 has InDOS at 019Ch.
uint16_t DosKernel::CriticalErrorOffsetFor(uint8_t major, uint8_t minor) {
  return major < 3 ? InDosOffsetFor(major, minor) + 1 : InDosOffsetFor(major, minor) - 1;
}

HostFolderDrive* DosKernel::Drive(int index) const {
  return index >= 0 && index < 26 ? drives_[index].get() : nullptr;
}

DosVariables& DosKernel::Vars() {
  return mem_.Ref<DosVariables>(MakeFar(kSegment, kVariables));
}
uint8_t& DosKernel::InDosFlag() {
  return mem_.Ref<uint8_t>(InDosAddress());
}
uint8_t& DosKernel::CriticalFlag() {
  return mem_.Ref<uint8_t>(CriticalErrorAddress());
}
uint8_t DosKernel::InDos() const {
  return mem_.Read8(InDosAddress());
}
Psp& DosKernel::PspAt(uint16_t segment) {
  return mem_.Ref<Psp>(MakeFar(segment, 0));
}
OpenFileEntry& DosKernel::OpenFile(int index) {
  return mem_.Ref<OpenFileEntry>(
      MakeFar(kSegment, static_cast<uint16_t>(kOpenFileTable + index * sizeof(OpenFileEntry))));
}
CurrentDirectory& DosKernel::Cds(int drive) {
  return mem_.Ref<CurrentDirectory>(MakeFar(
      kSegment, static_cast<uint16_t>(kCurrentDirectories + drive * sizeof(CurrentDirectory))));
}
uint16_t DosKernel::CurrentPsp() const {
  return mem_.Read16(MakeFar(kSegment, kVariables + offsetof(DosVariables, currentPsp)));
}
FarPtr DosKernel::Dta() const {
  return mem_.ReadFar(MakeFar(kSegment, kVariables + offsetof(DosVariables, dta)).ToLinear());
}

bool DosKernel::DosAtLeast(uint8_t major, uint8_t minor) const {
  const auto& c = machine_.config();
  return c.dosMajor > major || (c.dosMajor == major && c.dosMinor >= minor);
}

std::vector<std::string> DosKernel::CurrentDirectoryOf(int drive) {
  return SplitDirectory(std::string(Cds(drive).path, strnlen(Cds(drive).path, 67)));
}

PathResult DosKernel::Resolve(FarPtr text, Wildcards wildcards) {
  // DOS takes a path of at most 127 bytes and its terminating zero; a longer
  // one is refused whole rather than cut into another name.
  std::string s = mem_.ReadAsciiz(text, kMaxPathBytes + 1);
  if (s.size() > kMaxPathBytes) return PathResult{DosError::PathNotFound, {}};
  int drive = Vars().currentDrive;
  if (s.size() >= 2 && s[1] == ':') {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    if (letter >= 'A' && letter <= 'Z') drive = letter - 'A';
  }
  PathResult r = ResolveDosPath(s, drive, CurrentDirectoryOf(drive), wildcards);
  if (r.error == DosError::InvalidDrive) r.error = DosError::PathNotFound;
  if (r.error == DosError::None && !Drive(r.path.drive)) r.error = DosError::PathNotFound;
  return r;
}

uint8_t DosKernel::CriticalError(uint8_t drive, uint8_t flags, uint8_t errorCode, uint16_t header) {
  bool dos3 = DosAtLeast(3, 0);
  if (dos3) flags |= 0x08 | 0x10 | 0x20;  // fail, retry and ignore allowed
  Regs saved = cpu_.r;
  Regs user = context_ ? context_->entry : saved;
  // The handler finds the caller's registers on the stack, as DOS leaves them.
  for (uint16_t w :
       {user.es, user.ds, user.bp, user.di, user.si, user.dx, user.cx, user.bx, user.ax}) {
    cpu_.Push16(w);
  }
  cpu_.r.SetAH(flags);
  cpu_.r.SetAL(drive);
  cpu_.r.di = errorCode;
  cpu_.r.bp = kSegment;
  cpu_.r.si = header;
  uint8_t inDos = InDosFlag();
  if (dos3 && context_) InDosFlag() = context_->inDosAtEntry;
  CriticalFlag() = 1;
  cpu_.Int(0x24);
  uint8_t answer = cpu_.r.AL();
  CriticalFlag() = 0;
  InDosFlag() = inDos;
  cpu_.r = saved;
  bool ignoreAllowed = !dos3 || (flags & 0x20);
  bool retryAllowed = !dos3 || (flags & 0x10);
  bool failAllowed = dos3 && (flags & 0x08);
  if ((answer == 0 && !ignoreAllowed) || (answer == 1 && !retryAllowed)) answer = 3;
  if (answer == 3 && !failAllowed) answer = 2;
  if (answer > 3) answer = 2;
  if (answer == 2) EndProgram(0, EndKind::CriticalError);
  return answer;
}

DosKernel::Guard DosKernel::GuardWrite(int drive, uint8_t area) {
  HostFolderDrive* d = Drive(drive);
  if (!d || !d->WriteProtected()) return Guard::Proceed;
  while (true) {
    uint8_t answer =
        CriticalError(static_cast<uint8_t>(drive), static_cast<uint8_t>(0x01 | (area << 1)),
                      kWriteProtect, kDiskHeader);
    if (answer == 1) continue;  // retry: the disk is asked again
    return answer == 0 ? Guard::Ignored : Guard::Failed;
  }
}

// What a refused change reports: fail gives "fail on interrupt 24h" on DOS 3
// and later; an ignored change that cannot pretend to have happened is
// refused.
DosError DosKernel::RefusedChange(bool failed) {
  return failed ? DosError::FailOnInt24 : DosError::AccessDenied;
}

void DosKernel::SpendDisk(int openFile, uint32_t position, uint32_t bytes) {
  Micros cost = Micros{bytes} * kMicrosPerSecond / kDiskBytesPerSecond;
  if (openFile != lastDiskFile_ || position != lastDiskPosition_) cost += kDiskAccessUs;
  lastDiskFile_ = openFile;
  lastDiskPosition_ = position + bytes;
  cpu_.Spend(cost);
}

// --- The DOS clock ---

int64_t DosKernel::ClockMicros() const {
  const auto& v = mem_.Ref<DosVariables>(MakeFar(kSegment, kVariables));
  int64_t offset = static_cast<int64_t>((uint64_t{v.clockOffsetHigh} << 32) | v.clockOffsetLow);
  return offset + static_cast<int64_t>(cpu_.Now());
}

void DosKernel::SetClockMicros(int64_t micros) {
  auto offset = static_cast<uint64_t>(micros - static_cast<int64_t>(cpu_.Now()));
  Vars().clockOffsetLow = static_cast<uint32_t>(offset);
  Vars().clockOffsetHigh = static_cast<uint32_t>(offset >> 32);
}

void DosKernel::DateOf(int64_t micros, int& year, unsigned& month, unsigned& day,
                       unsigned& weekday) const {
  int64_t days = micros / kMicrosPerDay;
  CivilFromDays(days + kDays1980, year, month, day);
  weekday = static_cast<unsigned>((days + 2) % 7);  // 1980-01-01 was a Tuesday
}

void DosKernel::PackedNow(uint16_t& date, uint16_t& time) const {
  int64_t now = ClockMicros();
  int y;
  unsigned m, d, wd;
  DateOf(now, y, m, d, wd);
  int64_t secs = (now % kMicrosPerDay) / 1000000;
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  time =
      static_cast<uint16_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
}

}  // namespace pc
