// Files and handles: the open file table, handles and devices over host
// folders, and what every call that names a file shares (resolving a path,
// the write-protect guard, critical errors).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

uint32_t HostSize(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  return static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
}

}  // namespace

Dos::FunctionRows Dos::FileFunctions() {
  static constexpr Function kRows[] = {
      {0x0D, &Dos::DiskReset, Reports::RegistersOnly},
      {0x3C, &Dos::CreateFile},
      {0x3D, &Dos::OpenExisting},
      {0x3E, &Dos::CloseHandle},
      {0x3F, &Dos::Read},
      {0x40, &Dos::Write},
      {0x42, &Dos::Seek},
      {0x44, &Dos::Ioctl},
      {0x45, &Dos::DuplicateHandle},
      {0x46, &Dos::ForceDuplicate},
      {0x57, &Dos::FileTime},
      {0x5A, &Dos::CreateTemporary},
      {0x5B, &Dos::CreateNew},
      {0x5C, &Dos::LockRegion},
      {0x68, &Dos::Commit},
  };
  return kRows;
}

// Nothing is cached: every write already reached the host.
DosError Dos::DiskReset(Regs&) {
  return DosError::None;
}

DosError Dos::Commit(Regs&) {
  return DosError::None;
}

DosError Dos::CreateFile(Regs& r) {
  return Open(r, true, 0);
}

DosError Dos::OpenExisting(Regs& r) {
  return Open(r, false, 0);
}

DosError Dos::CreateNew(Regs& r) {
  return Open(r, true, 1);
}

DosError Dos::CloseHandle(Regs& r) {
  return Close(r.bx);
}

DosError Dos::DuplicateHandle(Regs& r) {
  return Duplicate(r, false);
}

DosError Dos::ForceDuplicate(Regs& r) {
  return Duplicate(r, true);
}

PathResult Dos::Resolve(FarPtr text, Wildcards wildcards) {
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

int Dos::FindDevice(const DosPath& path) const {
  std::string name = path.Name();
  std::string base = name.substr(0, name.find('.'));
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name == base) return static_cast<int>(i);
  }
  return -1;
}

const Dos::Device* Dos::DeviceOf(int openFile) const {
  int device = hostFiles_[static_cast<size_t>(openFile)].device;
  return device >= 0 && static_cast<size_t>(device) < devices_.size()
             ? &devices_[static_cast<size_t>(device)]
             : nullptr;
}

Dos::HostFile* Dos::DiskFileOf(int openFile) {
  HostFile& h = hostFiles_[static_cast<size_t>(openFile)];
  return h.fd >= 0 && Drive(h.drive) ? &h : nullptr;
}

// A serial line that does not answer takes the rest nowhere, as the BIOS
// time-out leaves it; a printer that is not ready is a critical error.
DosError Dos::PortWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done) {
  done = count;
  bool serial = d.kind == Device::Kind::SerialPort;
  uint8_t vector = serial ? 0x14 : 0x17;
  if (mem_.Vector(vector).IsNull()) return DosError::None;
  Regs saved = cpu_.r;
  DosError result = DosError::None;
  for (uint16_t i = 0; i < count; ++i) {
    cpu_.r.ax = static_cast<uint16_t>((serial ? 0x0100 : 0x0000) | mem_.Read8(buffer.Plus(i)));
    cpu_.r.dx = d.port;
    cpu_.Int(vector);
    uint8_t status = cpu_.r.AH();
    if (serial) {
      if (status & 0x80) break;
      continue;
    }
    // Time-out, I/O error or out of paper.
    if ((status & 0x29) == 0) continue;
    uint8_t code = (status & 0x20) ? kPrinterOutOfPaper : kDeviceNotReady;
    uint8_t answer = DeviceCriticalError(d, code);
    if (answer == 1) {
      --i;  // retry the same character
      continue;
    }
    if (answer == 3) {
      done = i;
      result = DosError::FailOnInt24;
    }
    break;  // ignore: the rest counts as written
  }
  cpu_.r = saved;
  return result;
}

uint16_t Dos::PortRead(const Device& d, FarPtr buffer, uint16_t count) {
  // What the line has already brought; a printer port brings nothing.
  if (d.kind != Device::Kind::SerialPort || mem_.Vector(0x14).IsNull()) return 0;
  Regs saved = cpu_.r;
  uint16_t n = 0;
  while (n < count) {
    cpu_.r.ax = 0x0300;
    cpu_.r.dx = d.port;
    cpu_.Int(0x14);
    if ((cpu_.r.AH() & 0x81) != 0x01) break;
    cpu_.r.ax = 0x0200;
    cpu_.r.dx = d.port;
    cpu_.Int(0x14);
    if (cpu_.r.AH() & 0x80) break;
    mem_.Write8(buffer.Plus(n++), cpu_.r.AL());
  }
  cpu_.r = saved;
  return n;
}

uint16_t Dos::DeviceRead(const Device& d, FarPtr buffer, uint16_t count) {
  switch (d.kind) {
    case Device::Kind::Console:
      return ReadConsoleHandle(buffer, count);
    case Device::Kind::SerialPort:
      return PortRead(d, buffer, count);
    case Device::Kind::Clock:
      return ClockDeviceRead(buffer, count);
    default:
      return 0;
  }
}

DosError Dos::DeviceWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done) {
  done = count;
  if (d.kind == Device::Kind::Console) {
    CheckBreak();
    for (uint16_t i = 0; i < count; ++i) ConsoleOut(mem_.Read8(buffer.Plus(i)));
  } else if (d.kind == Device::Kind::SerialPort || d.kind == Device::Kind::PrinterPort) {
    return PortWrite(d, buffer, count, done);
  } else if (d.kind == Device::Kind::Clock && !ClockDeviceWrite(buffer, count)) {
    done = 0;
  }
  return DosError::None;
}

int Dos::DeviceNamed(std::string_view name) const {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name == name) return static_cast<int>(i);
  }
  return 0;
}

int Dos::FreeOpenFile() const {
  for (int i = 0; i < kOpenFiles; ++i) {
    if (mem_.Read16(MakeFar(Dos::kSegment, static_cast<uint16_t>(
                                               kOpenFileTable + i * sizeof(OpenFileEntry)))) == 0) {
      return i;
    }
  }
  return -1;
}

uint8_t* Dos::HandleTable(uint16_t psp, int& count) {
  Psp& p = PspAt(psp);
  FarPtr table = p.handleTable;
  count = p.handleCount;
  if (table.IsNull() || count == 0 || count > 255) {
    table = MakeFar(psp, offsetof(Psp, handles));
    count = kPspHandleCount;
  }
  return mem_.Span(table.ToLinear(), static_cast<size_t>(count)).data();
}

int Dos::FreeHandleSlot() {
  int count = 0;
  uint8_t* table = HandleTable(CurrentPsp(), count);
  for (int i = 0; i < count; ++i) {
    if (table[i] == kUnusedHandle) return i;
  }
  return -1;
}

int Dos::OpenFileOfHandle(uint16_t handle) {
  int count = 0;
  uint8_t* table = HandleTable(CurrentPsp(), count);
  if (handle >= count) return -1;
  int index = table[handle];
  if (index >= kOpenFiles || OpenFile(index).refCount == 0) return -1;
  return index;
}

uint8_t Dos::CriticalError(uint8_t drive, uint8_t flags, uint8_t errorCode, uint16_t header) {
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

uint8_t Dos::DeviceCriticalError(const Device& d, uint8_t errorCode) {
  // The handler finds the device's header at BP:SI: its driver's own, or
  // for a device without one a header made up for the call.
  if (d.header) return CriticalError(0, 0x80 | 0x01, errorCode, d.header);
  auto& header = mem_.Ref<DeviceHeader>(MakeFar(kSegment, kDeviceErrorHeader));
  header.next = FarPtr{0xFFFF, 0xFFFF};
  header.attributes = 0x8000;  // a character device
  std::memset(header.name, ' ', sizeof header.name);
  std::memcpy(header.name, d.name.data(), std::min(d.name.size(), sizeof header.name));
  return CriticalError(0, 0x80 | 0x01, errorCode, kDeviceErrorHeader);
}

Dos::Guard Dos::GuardWrite(int drive, uint8_t area) {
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
DosError Dos::RefusedChange(bool failed) {
  return failed ? DosError::FailOnInt24 : DosError::AccessDenied;
}

DosError Dos::Open(Regs& r, bool create, uint8_t createExclusive) {
  uint8_t mode = create ? 2 : r.AL();
  if ((mode & 7) > 2) return DosError::InvalidAccess;
  PathResult res = Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return res.error;
  const DosPath& path = res.path;
  int slot = FreeHandleSlot();
  int index = FreeOpenFile();
  if (slot < 0 || index < 0) return DosError::TooManyOpenFiles;
  OpenFileEntry& e = OpenFile(index);
  std::memset(&e, 0, sizeof e);
  FcbName fcb = ToFcbName(path.Name());
  std::memcpy(e.name, fcb.data(), fcb.size());
  e.openMode = mode;
  e.ownerPsp = CurrentPsp();
  int count = 0;
  uint8_t* table = HandleTable(CurrentPsp(), count);

  int device = FindDevice(path);
  if (device >= 0) {
    e.refCount = 1;
    e.deviceInfo = devices_[device].hooks.deviceInfo;
    e.device = static_cast<uint8_t>(device);
    uint16_t date, time;
    PackedNow(date, time);
    e.date = date;
    e.time = time;
    hostFiles_[index] = HostFile{-1, 0, {}, false, device, {}};
    table[slot] = static_cast<uint8_t>(index);
    r.ax = static_cast<uint16_t>(slot);
    return DosError::None;
  }
  HostFolderDrive* drive = Drive(path.drive);
  std::string name = path.Name();
  if (name.empty()) return create ? DosError::PathNotFound : DosError::FileNotFound;
  auto dirs = path.Directory();
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  auto existing = drive->Lookup(dirs, name);
  std::string key = HostFolderDrive::Key(dirs, name);
  uint8_t access = mode & 7;
  HostFd fd;
  std::optional<HostFile::Replacing> replacing;
  uint8_t attributes = 0;
  if (!create) {
    if (!existing) return DosError::FileNotFound;
    if (existing->isDirectory) return DosError::AccessDenied;
    if (access != 0 && (existing->attributes & Bit(DosAttribute::ReadOnly))) {
      return DosError::AccessDenied;
    }
    if (drive->Open(dirs, name, access == 0 ? O_RDONLY : O_RDWR, HostFolderDrive::Create::No, fd) !=
        0) {
      return DosError::AccessDenied;
    }
    attributes = existing->attributes;
    e.date = existing->date;
    e.time = existing->time;
  } else {
    uint16_t wanted = r.cx;
    if (wanted & (Bit(DosAttribute::VolumeLabel) | Bit(DosAttribute::Directory))) {
      return DosError::AccessDenied;
    }
    if (existing && createExclusive) return DosError::FileExists;
    if (existing &&
        (existing->isDirectory || (existing->attributes & Bit(DosAttribute::ReadOnly)))) {
      return DosError::AccessDenied;
    }
    Guard g = GuardWrite(path.drive, kAreaDirectory);
    if (g != Guard::Proceed) return RefusedChange(g == Guard::Failed);
    if (existing) {
      replacing.emplace(HostFile::Replacing{});
      if (drive->OpenReplacement(dirs, name, fd, replacing->file) != 0) {
        return DosError::AccessDenied;
      }
      replacing->dirs = dirs;
      replacing->name = name;
      replacing->oldAttributes = existing->attributes;
    } else if (drive->Open(dirs, name, O_RDWR, HostFolderDrive::Create::Truncate, fd) != 0) {
      return DosError::AccessDenied;
    }
    attributes = static_cast<uint8_t>((wanted & 0x07) | Bit(DosAttribute::Archive));
    if (!drive->SetAttributes(key, attributes, false)) {
      if (replacing) drive->DiscardReplacement(dirs, replacing->file);
      return DosError::AccessDenied;
    }
    uint16_t date, time;
    PackedNow(date, time);
    e.date = date;
    e.time = time;
  }
  e.refCount = 1;
  e.attributes = attributes;
  e.drive = static_cast<uint8_t>(path.drive);
  e.deviceInfo = static_cast<uint16_t>(path.drive | (create ? 0 : 0x40));
  e.size = HostSize(fd.Get());
  hostFiles_[index] = HostFile{fd.Release(), path.drive, key, create, -1, std::move(replacing)};
  table[slot] = static_cast<uint8_t>(index);
  r.ax = static_cast<uint16_t>(slot);
  lastDiskFile_ = -1;
  cpu_.Spend(kDiskAccessUs);  // the directory is read
  return DosError::None;
}

void Dos::ReleaseOpenFile(int index) {
  OpenFileEntry& e = OpenFile(index);
  if (e.refCount == 0) return;
  e.refCount -= 1;
  if (e.refCount != 0) return;
  std::erase_if(locks_, [index](const Lock& l) { return l.openFile == index; });
  HostFile& h = hostFiles_[index];
  if (h.fd >= 0) {
    if (h.written) StampHostFile(h.fd, e.date, e.time);
    ::close(h.fd);
    if (h.replacing) FinishReplacement(h, !h.replacing->writeFailed);
  }
  h = HostFile{};
}

void Dos::FinishReplacement(const HostFile& h, bool commit) {
  HostFolderDrive* drive = Drive(h.drive);
  if (!drive) return;
  const HostFile::Replacing& r = *h.replacing;
  if (commit && drive->CommitReplacement(r.dirs, r.name, r.file) == 0) return;
  drive->DiscardReplacement(r.dirs, r.file);
  drive->SetAttributes(h.key, r.oldAttributes, false);
}

// The file's time is the DOS clock's, so runs stay reproducible.
void Dos::StampHostFile(int fd, uint16_t date, uint16_t time) {
  auto sys = std::chrono::file_clock::to_sys(HostTimeOfDosTime(date, time));
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec =
      std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  times[1].tv_nsec = 0;
  ::futimens(fd, times);
}

DosError Dos::Close(uint16_t handle) {
  int index = OpenFileOfHandle(handle);
  if (index < 0) return DosError::InvalidHandle;
  int count = 0;
  HandleTable(CurrentPsp(), count)[handle] = kUnusedHandle;
  ReleaseOpenFile(index);
  return DosError::None;
}

void Dos::CloseAllOf(uint16_t psp, SharedHandles shared) {
  int count = 0;
  uint8_t* table = HandleTable(psp, count);
  for (int i = 0; i < count; ++i) {
    uint8_t index = table[i];
    table[i] = kUnusedHandle;
    if (index >= kOpenFiles) continue;
    if (shared == SharedHandles::Release || OpenFile(index).ownerPsp == psp) {
      ReleaseOpenFile(index);
    }
  }
}

void Dos::CloseHostFiles() {
  locks_.clear();
  for (auto& h : hostFiles_) {
    if (h.fd >= 0) ::close(h.fd);
    // Never closed by its program: as after a crash, the old file stays.
    if (h.replacing) FinishReplacement(h, false);
    h = HostFile{};
  }
}

void Dos::InheritHandles(uint16_t parent, uint16_t child) {
  int parentCount = 0;
  uint8_t* from = HandleTable(parent, parentCount);
  Psp& c = PspAt(child);
  std::memset(c.handles, kUnusedHandle, sizeof c.handles);
  for (int i = 0; i < parentCount && i < kPspHandleCount; ++i) {
    uint8_t index = from[i];
    if (index >= kOpenFiles) continue;
    OpenFileEntry& e = OpenFile(index);
    if (e.refCount == 0 || (e.openMode & 0x80)) continue;  // not inherited
    c.handles[i] = index;
    e.refCount += 1;
  }
}

void Dos::SpendDisk(int openFile, uint32_t position, uint32_t bytes) {
  Micros cost = Micros{bytes} * kMicrosPerSecond / kDiskBytesPerSecond;
  if (openFile != lastDiskFile_ || position != lastDiskPosition_) cost += kDiskAccessUs;
  lastDiskFile_ = openFile;
  lastDiskPosition_ = position + bytes;
  cpu_.Spend(cost);
}

DosError Dos::Read(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  uint16_t done = 0;
  DosError e = ReadOpenFile(index, MakeFar(r.ds, r.dx), r.cx, done);
  if (e == DosError::None) r.ax = done;
  return e;
}

DosError Dos::ReadOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done) {
  OpenFileEntry& e = OpenFile(index);
  done = 0;
  if (const Device* d = DeviceOf(index)) {
    done = DeviceRead(*d, buffer, count);
    return DosError::None;
  }
  HostFile* disk = DiskFileOf(index);
  if (!disk) return DosError::InvalidHandle;
  if ((e.openMode & 7) == 1) return DosError::AccessDenied;
  HostFile& h = *disk;
  uint32_t position = e.position;
  std::vector<uint8_t> data(count);
  ssize_t n = count ? ::pread(h.fd, data.data(), count, position) : 0;
  if (n < 0) n = 0;
  for (ssize_t i = 0; i < n; ++i) {
    mem_.Write8(buffer.Plus(static_cast<uint16_t>(i)), data[static_cast<size_t>(i)]);
  }
  SpendDisk(index, position, static_cast<uint32_t>(n));
  e.position = position + static_cast<uint32_t>(n);
  done = static_cast<uint16_t>(n);
  return DosError::None;
}

DosError Dos::Write(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  uint16_t done = 0;
  DosError e = WriteOpenFile(index, MakeFar(r.ds, r.dx), r.cx, done);
  if (e == DosError::None) r.ax = done;
  return e;
}

DosError Dos::WriteOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done) {
  OpenFileEntry& e = OpenFile(index);
  done = 0;
  if (const Device* d = DeviceOf(index)) return DeviceWrite(*d, buffer, count, done);
  HostFile* disk = DiskFileOf(index);
  if (!disk) return DosError::InvalidHandle;
  if ((e.openMode & 7) == 0) return DosError::AccessDenied;
  Guard g = GuardWrite(disk->drive, kAreaData);
  if (g == Guard::Ignored) {
    done = count;
    return DosError::None;
  }
  if (g == Guard::Failed) return DosError::FailOnInt24;
  HostFile& h = *disk;
  uint32_t position = e.position;
  uint32_t size = HostSize(h.fd);
  uint16_t date, time;
  PackedNow(date, time);
  e.date = date;
  e.time = time;
  h.written = true;
  e.deviceInfo = static_cast<uint16_t>(e.deviceInfo & ~0x40);
  if (count == 0) {
    // A write of nothing sets the file's length to the position.
    if (position > size) {
      uint64_t grow = position - size;
      if (grow > Drive(h.drive)->Space().FreeBytes()) return DosError::None;
    }
    if (::ftruncate(h.fd, position) != 0) return DosError::AccessDenied;
    e.size = position;
    return DosError::None;
  }
  uint64_t end = uint64_t{position} + count;
  uint64_t room = count;
  if (end > size) {
    // Disk full: DOS writes what fits and reports the shorter count.
    uint64_t free = Drive(h.drive)->Space().FreeBytes();
    uint64_t limit = uint64_t{size} + free;
    room = limit > position ? std::min<uint64_t>(count, limit - position) : 0;
  }
  std::vector<uint8_t> data(static_cast<size_t>(room));
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = mem_.Read8(buffer.Plus(static_cast<uint16_t>(i)));
  }
  ssize_t n = room ? ::pwrite(h.fd, data.data(), data.size(), position) : 0;
  if (n < 0) n = 0;
  if (n < count && h.replacing) h.replacing->writeFailed = true;
  SpendDisk(index, position, static_cast<uint32_t>(n));
  e.position = position + static_cast<uint32_t>(n);
  e.size = HostSize(h.fd);
  done = static_cast<uint16_t>(n);
  return DosError::None;
}

DosError Dos::Seek(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  if (r.AL() > 2) return DosError::InvalidFunction;
  OpenFileEntry& e = OpenFile(index);
  uint32_t position = 0;
  if (!DeviceOf(index)) {
    if (!DiskFileOf(index)) return DosError::InvalidHandle;
    auto offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
    uint32_t base = r.AL() == 0   ? 0
                    : r.AL() == 1 ? uint32_t{e.position}
                                  : HostSize(hostFiles_[index].fd);
    position = base + static_cast<uint32_t>(offset);
    e.position = position;
  }
  r.dx = static_cast<uint16_t>(position >> 16);
  r.ax = static_cast<uint16_t>(position);
  return DosError::None;
}

DosError Dos::Duplicate(Regs& r, bool toGiven) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  int count = 0;
  uint8_t* table = HandleTable(CurrentPsp(), count);
  int target;
  if (toGiven) {
    target = r.cx;
    if (target >= count) return DosError::InvalidHandle;
    if (target == r.bx) return DosError::None;
    if (OpenFileOfHandle(static_cast<uint16_t>(target)) >= 0) Close(static_cast<uint16_t>(target));
  } else {
    target = FreeHandleSlot();
    if (target < 0) return DosError::TooManyOpenFiles;
    r.ax = static_cast<uint16_t>(target);
  }
  table[target] = static_cast<uint8_t>(index);
  OpenFile(index).refCount += 1;
  return DosError::None;
}

// IOCTL: device information (00h, 01h), control strings (02h-05h: no
// device here takes them), input and output status (06h, 07h), removable
// and remote drives and handles (08h-0Ah), the sharing retry count (0Bh) and
// the logical drive map (0Eh, 0Fh).
DosError Dos::Ioctl(Regs& r) {
  uint8_t fn = r.AL();
  switch (fn) {
    case 0x04:
    case 0x05:
    case 0x08:
    case 0x09:
    case 0x0E:
    case 0x0F:
      return DriveIoctl(r);
    case 0x0B:
      if (!DosAtLeast(3, 0)) return DosError::InvalidFunction;
      Vars().sharingDelay = r.cx;
      Vars().sharingRetries = r.dx;
      return DosError::None;
    default:
      break;
  }
  if (fn > 0x0A) return DosError::InvalidFunction;
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  OpenFileEntry& e = OpenFile(index);
  const Device* device = DeviceOf(index);
  bool isDevice = device != nullptr;
  if (!isDevice && !DiskFileOf(index)) return DosError::InvalidHandle;
  switch (fn) {
    case 0x00:
      r.dx = e.deviceInfo;
      r.ax = e.deviceInfo;
      return DosError::None;
    case 0x01:
      if (!isDevice) return DosError::InvalidFunction;
      if (r.DH() != 0) return DosError::InvalidData;
      e.deviceInfo = static_cast<uint16_t>((e.deviceInfo & 0xFF00) | r.DL() | 0x80);
      return DosError::None;
    case 0x06: {
      bool ready;
      if (!isDevice) {
        ready = e.position < HostSize(hostFiles_[static_cast<size_t>(index)].fd);
      } else if (device->kind == Device::Kind::Console) {
        ready = Vars().pendingScanCode || Vars().conLinePosition < Vars().conLineLength ||
                KeyAvailable();
      } else {
        ready = device->kind == Device::Kind::Custom;
      }
      r.SetAL(ready ? 0xFF : 0x00);
      return DosError::None;
    }
    case 0x07:
      r.SetAL(!isDevice || device->hooks.outputReady ? 0xFF : 0x00);
      return DosError::None;
    case 0x0A: {
      if (!DosAtLeast(3, 10)) return DosError::InvalidFunction;
      bool remote = isDevice && device->hooks.remote;
      r.dx = static_cast<uint16_t>((e.deviceInfo & 0x7FFF) | (remote ? 0x8000 : 0));
      return DosError::None;
    }
    default:
      // 02h, 03h: no device here takes control strings.
      return DosError::InvalidFunction;
  }
}

DosError Dos::DriveIoctl(Regs& r) {
  uint8_t fn = r.AL();
  static constexpr struct {
    uint8_t fn, major, minor;
  } kSince[] = {{0x04, 2, 0},  {0x05, 2, 0},  {0x08, 3, 0},
                {0x09, 3, 10}, {0x0E, 3, 20}, {0x0F, 3, 20}};
  for (const auto& since : kSince) {
    if (since.fn == fn && !DosAtLeast(since.major, since.minor)) return DosError::InvalidFunction;
  }
  int drive = r.BL() == 0 ? Vars().currentDrive : r.BL() - 1;
  if (!Drive(drive)) return DosAtLeast(3, 0) ? DosError::InvalidDrive : DosError::AccessDenied;
  switch (fn) {
    case 0x08:
      r.ax = 1;  // fixed disk
      return DosError::None;
    case 0x09:
      r.dx = 0;  // local
      return DosError::None;
    case 0x0E:
    case 0x0F:
      r.SetAL(0);  // one letter for each drive
      return DosError::None;
    default:
      return DosError::InvalidFunction;  // no control strings
  }
}

// The name is eight hexadecimal digits from the clock, as DOS 3 makes it,
// tried until one is free.
DosError Dos::CreateTemporary(Regs& r) {
  if (!DosAtLeast(3, 0)) return DosError::InvalidFunction;
  FarPtr text = MakeFar(r.ds, r.dx);
  std::string directory = mem_.ReadAsciiz(text, kMaxPathBytes + 1);
  if (directory.size() + 13 > kMaxPathBytes) return DosError::PathNotFound;
  if (!directory.empty() && directory.back() != '\\' && directory.back() != ':') {
    directory += '\\';
  }
  auto seed = static_cast<uint32_t>(ClockMicros() / 10000);
  for (uint32_t attempt = 0; attempt < 64; ++attempt) {
    char name[9];
    std::snprintf(name, sizeof name, "%08X", seed + attempt * 0x1011);
    mem_.WriteAsciiz(text, directory + name);
    Regs call = r;
    DosError e = Open(call, true, 1);
    if (e == DosError::FileExists) continue;
    if (e == DosError::None) r.ax = call.ax;
    return e;
  }
  return DosError::AccessDenied;
}

// Without a sharing program the kernel keeps the locks itself: a region
// overlapping another's lock is refused, and only a lock as it was made can
// be taken away. Reads and writes do not check them.
DosError Dos::LockRegion(Regs& r) {
  if (!DosAtLeast(3, 0)) return DosError::InvalidFunction;
  if (r.AL() > 1) return DosError::InvalidFunction;
  int index = OpenFileOfHandle(r.bx);
  if (index < 0 || !DiskFileOf(index)) return DosError::InvalidHandle;
  uint32_t start = (uint32_t{r.cx} << 16) | r.dx;
  uint32_t length = (uint32_t{r.si} << 16) | r.di;
  const HostFile& file = hostFiles_[static_cast<size_t>(index)];
  auto sameFile = [&](const Lock& l) { return l.drive == file.drive && l.key == file.key; };
  if (r.AL() == 0) {
    for (const Lock& l : locks_) {
      if (sameFile(l) && uint64_t{start} < uint64_t{l.start} + l.length &&
          uint64_t{l.start} < uint64_t{start} + length) {
        return DosError::LockViolation;
      }
    }
    locks_.push_back(Lock{index, file.drive, file.key, start, length});
    return DosError::None;
  }
  for (auto it = locks_.begin(); it != locks_.end(); ++it) {
    if (it->openFile == index && it->start == start && it->length == length) {
      locks_.erase(it);
      return DosError::None;
    }
  }
  return DosError::LockViolation;
}

DosError Dos::FileTime(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  OpenFileEntry& e = OpenFile(index);
  if (r.AL() == 0) {
    r.cx = e.time;
    r.dx = e.date;
    return DosError::None;
  }
  if (r.AL() != 1) return DosError::InvalidFunction;
  e.time = r.cx;
  e.date = r.dx;
  if (HostFile* disk = DiskFileOf(index)) disk->written = true;
  return DosError::None;
}

}  // namespace pc
