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

DosFunctionRows DosFiles::Functions() {
  static constexpr DosFunction kRows[] = {
      {0x0D, Serve<&DosFiles::DiskReset>, Reports::RegistersOnly},
      {0x3C, Serve<&DosFiles::CreateFile>},
      {0x3D, Serve<&DosFiles::OpenExisting>},
      {0x3E, Serve<&DosFiles::CloseHandle>},
      {0x3F, Serve<&DosFiles::Read>},
      {0x40, Serve<&DosFiles::Write>},
      {0x42, Serve<&DosFiles::Seek>},
      {0x44, Serve<&DosFiles::Ioctl>},
      {0x45, Serve<&DosFiles::DuplicateHandle>},
      {0x46, Serve<&DosFiles::ForceDuplicate>},
      {0x57, Serve<&DosFiles::FileTime>},
      {0x5A, Serve<&DosFiles::CreateTemporary>},
      {0x5B, Serve<&DosFiles::CreateNew>},
      {0x5C, Serve<&DosFiles::LockRegion>},
      {0x68, Serve<&DosFiles::Commit>},
  };
  return kRows;
}

DosFiles::DosFiles(DosKernel& kernel, DosTerminal& terminal, DosDevices& devices)
    : DosFamily(kernel), terminal_(terminal), devices_(devices) {}

DosFiles::~DosFiles() {
  CloseHostFiles();
}

void DosFiles::OpenStandardConsole(uint16_t psp) {
  OpenFileEntry& con = kernel_.OpenFile(0);
  con.refCount = 3;
  con.openMode = 2;
  con.deviceInfo = devices_.At(0).hooks.deviceInfo;
  con.device = 0;
  hostFiles_[0] = HostFile{};
  hostFiles_[0].device = 0;
  std::memcpy(con.name, "CON        ", 11);
  con.ownerPsp = psp;
  Psp& p = kernel_.PspAt(psp);
  p.handles[0] = p.handles[1] = p.handles[2] = 0;
}

// Nothing is cached: every write already reached the host.
DosError DosFiles::DiskReset(Regs&) {
  return DosError::None;
}

DosError DosFiles::Commit(Regs&) {
  return DosError::None;
}

DosError DosFiles::CreateFile(Regs& r) {
  return Open(r, true, 0);
}

DosError DosFiles::OpenExisting(Regs& r) {
  return Open(r, false, 0);
}

DosError DosFiles::CreateNew(Regs& r) {
  return Open(r, true, 1);
}

DosError DosFiles::CloseHandle(Regs& r) {
  return Close(r.bx);
}

DosError DosFiles::DuplicateHandle(Regs& r) {
  return Duplicate(r, false);
}

DosError DosFiles::ForceDuplicate(Regs& r) {
  return Duplicate(r, true);
}

const DosFiles::Device* DosFiles::DeviceOf(int openFile) const {
  int device = hostFiles_[static_cast<size_t>(openFile)].device;
  return device >= 0 && static_cast<size_t>(device) < devices_.Count()
             ? &devices_.At(static_cast<size_t>(device))
             : nullptr;
}

DosFiles::HostFile* DosFiles::DiskFileOf(int openFile) {
  HostFile& h = hostFiles_[static_cast<size_t>(openFile)];
  return h.fd >= 0 && kernel_.Drive(h.drive) ? &h : nullptr;
}

int DosFiles::FreeOpenFile() const {
  for (int i = 0; i < kOpenFiles; ++i) {
    if (mem_.Read16(MakeFar(
            kSegment, static_cast<uint16_t>(kOpenFileTable + i * sizeof(OpenFileEntry)))) == 0) {
      return i;
    }
  }
  return -1;
}

uint8_t* DosFiles::HandleTable(uint16_t psp, int& count) {
  Psp& p = kernel_.PspAt(psp);
  FarPtr table = p.handleTable;
  count = p.handleCount;
  if (table.IsNull() || count == 0 || count > 255) {
    table = MakeFar(psp, offsetof(Psp, handles));
    count = kPspHandleCount;
  }
  return mem_.Span(table.ToLinear(), static_cast<size_t>(count)).data();
}

int DosFiles::FreeHandleSlot() {
  int count = 0;
  uint8_t* table = HandleTable(kernel_.CurrentPsp(), count);
  for (int i = 0; i < count; ++i) {
    if (table[i] == kUnusedHandle) return i;
  }
  return -1;
}

int DosFiles::OpenFileOfHandle(uint16_t handle) {
  int count = 0;
  uint8_t* table = HandleTable(kernel_.CurrentPsp(), count);
  if (handle >= count) return -1;
  int index = table[handle];
  if (index >= kOpenFiles || kernel_.OpenFile(index).refCount == 0) return -1;
  return index;
}

DosError DosFiles::Open(Regs& r, bool create, uint8_t createExclusive) {
  uint8_t mode = create ? 2 : r.AL();
  if ((mode & 7) > 2) return DosError::InvalidAccess;
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return res.error;
  const DosPath& path = res.path;
  int slot = FreeHandleSlot();
  int index = FreeOpenFile();
  if (slot < 0 || index < 0) return DosError::TooManyOpenFiles;
  OpenFileEntry& e = kernel_.OpenFile(index);
  std::memset(&e, 0, sizeof e);
  FcbName fcb = ToFcbName(path.Name());
  std::memcpy(e.name, fcb.data(), fcb.size());
  e.openMode = mode;
  e.ownerPsp = kernel_.CurrentPsp();
  int count = 0;
  uint8_t* table = HandleTable(kernel_.CurrentPsp(), count);

  int device = devices_.Find(path);
  if (device >= 0) {
    e.refCount = 1;
    e.deviceInfo = devices_.At(device).hooks.deviceInfo;
    e.device = static_cast<uint8_t>(device);
    uint16_t date, time;
    kernel_.PackedNow(date, time);
    e.date = date;
    e.time = time;
    hostFiles_[index] = HostFile{-1, 0, {}, false, device, {}};
    table[slot] = static_cast<uint8_t>(index);
    r.ax = static_cast<uint16_t>(slot);
    return DosError::None;
  }
  HostFolderDrive* drive = kernel_.Drive(path.drive);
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
    DosKernel::Guard g = kernel_.GuardWrite(path.drive, DosKernel::kAreaDirectory);
    if (g != DosKernel::Guard::Proceed) return kernel_.RefusedChange(g == DosKernel::Guard::Failed);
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
    kernel_.PackedNow(date, time);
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
  kernel_.ForgetDiskPosition();
  cpu_.Spend(kDiskAccessUs);  // the directory is read
  return DosError::None;
}

void DosFiles::ReleaseOpenFile(int index) {
  OpenFileEntry& e = kernel_.OpenFile(index);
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

void DosFiles::FinishReplacement(const HostFile& h, bool commit) {
  HostFolderDrive* drive = kernel_.Drive(h.drive);
  if (!drive) return;
  const HostFile::Replacing& r = *h.replacing;
  if (commit && drive->CommitReplacement(r.dirs, r.name, r.file) == 0) return;
  drive->DiscardReplacement(r.dirs, r.file);
  drive->SetAttributes(h.key, r.oldAttributes, false);
}

// The file's time is the DOS clock's, so runs stay reproducible.
void DosFiles::StampHostFile(int fd, uint16_t date, uint16_t time) {
  auto sys = std::chrono::file_clock::to_sys(HostTimeOfDosTime(date, time));
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec =
      std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  times[1].tv_nsec = 0;
  ::futimens(fd, times);
}

DosError DosFiles::Close(uint16_t handle) {
  int index = OpenFileOfHandle(handle);
  if (index < 0) return DosError::InvalidHandle;
  int count = 0;
  HandleTable(kernel_.CurrentPsp(), count)[handle] = kUnusedHandle;
  ReleaseOpenFile(index);
  return DosError::None;
}

void DosFiles::CloseAllOf(uint16_t psp, SharedHandles shared) {
  int count = 0;
  uint8_t* table = HandleTable(psp, count);
  for (int i = 0; i < count; ++i) {
    uint8_t index = table[i];
    table[i] = kUnusedHandle;
    if (index >= kOpenFiles) continue;
    if (shared == SharedHandles::Release || kernel_.OpenFile(index).ownerPsp == psp) {
      ReleaseOpenFile(index);
    }
  }
}

void DosFiles::CloseHostFiles() {
  locks_.clear();
  for (auto& h : hostFiles_) {
    if (h.fd >= 0) ::close(h.fd);
    // Never closed by its program: as after a crash, the old file stays.
    if (h.replacing) FinishReplacement(h, false);
    h = HostFile{};
  }
}

void DosFiles::InheritHandles(uint16_t parent, uint16_t child) {
  int parentCount = 0;
  uint8_t* from = HandleTable(parent, parentCount);
  Psp& c = kernel_.PspAt(child);
  std::memset(c.handles, kUnusedHandle, sizeof c.handles);
  for (int i = 0; i < parentCount && i < kPspHandleCount; ++i) {
    uint8_t index = from[i];
    if (index >= kOpenFiles) continue;
    OpenFileEntry& e = kernel_.OpenFile(index);
    if (e.refCount == 0 || (e.openMode & 0x80)) continue;  // not inherited
    c.handles[i] = index;
    e.refCount += 1;
  }
}

DosError DosFiles::Read(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  uint16_t done = 0;
  DosError e = ReadOpenFile(index, MakeFar(r.ds, r.dx), r.cx, done);
  if (e == DosError::None) r.ax = done;
  return e;
}

DosError DosFiles::ReadOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done) {
  OpenFileEntry& e = kernel_.OpenFile(index);
  done = 0;
  if (const Device* d = DeviceOf(index)) {
    done = devices_.Read(*d, buffer, count);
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
  kernel_.SpendDisk(index, position, static_cast<uint32_t>(n));
  e.position = position + static_cast<uint32_t>(n);
  done = static_cast<uint16_t>(n);
  return DosError::None;
}

DosError DosFiles::Write(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  uint16_t done = 0;
  DosError e = WriteOpenFile(index, MakeFar(r.ds, r.dx), r.cx, done);
  if (e == DosError::None) r.ax = done;
  return e;
}

DosError DosFiles::WriteOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done) {
  OpenFileEntry& e = kernel_.OpenFile(index);
  done = 0;
  if (const Device* d = DeviceOf(index)) return devices_.Write(*d, buffer, count, done);
  HostFile* disk = DiskFileOf(index);
  if (!disk) return DosError::InvalidHandle;
  if ((e.openMode & 7) == 0) return DosError::AccessDenied;
  DosKernel::Guard g = kernel_.GuardWrite(disk->drive, DosKernel::kAreaData);
  if (g == DosKernel::Guard::Ignored) {
    done = count;
    return DosError::None;
  }
  if (g == DosKernel::Guard::Failed) return DosError::FailOnInt24;
  HostFile& h = *disk;
  uint32_t position = e.position;
  uint32_t size = HostSize(h.fd);
  uint16_t date, time;
  kernel_.PackedNow(date, time);
  e.date = date;
  e.time = time;
  h.written = true;
  e.deviceInfo = static_cast<uint16_t>(e.deviceInfo & ~0x40);
  if (count == 0) {
    // A write of nothing sets the file's length to the position.
    if (position > size) {
      uint64_t grow = position - size;
      if (grow > kernel_.Drive(h.drive)->Space().FreeBytes()) return DosError::None;
    }
    if (::ftruncate(h.fd, position) != 0) return DosError::AccessDenied;
    e.size = position;
    return DosError::None;
  }
  uint64_t end = uint64_t{position} + count;
  uint64_t room = count;
  if (end > size) {
    // Disk full: DOS writes what fits and reports the shorter count.
    uint64_t free = kernel_.Drive(h.drive)->Space().FreeBytes();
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
  kernel_.SpendDisk(index, position, static_cast<uint32_t>(n));
  e.position = position + static_cast<uint32_t>(n);
  e.size = HostSize(h.fd);
  done = static_cast<uint16_t>(n);
  return DosError::None;
}

DosError DosFiles::Seek(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  if (r.AL() > 2) return DosError::InvalidFunction;
  OpenFileEntry& e = kernel_.OpenFile(index);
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

DosError DosFiles::Duplicate(Regs& r, bool toGiven) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  int count = 0;
  uint8_t* table = HandleTable(kernel_.CurrentPsp(), count);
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
  kernel_.OpenFile(index).refCount += 1;
  return DosError::None;
}

// IOCTL: device information (00h, 01h), control strings (02h-05h: no
// device here takes them), input and output status (06h, 07h), removable
// and remote drives and handles (08h-0Ah), the sharing retry count (0Bh) and
// the logical drive map (0Eh, 0Fh).
DosError DosFiles::Ioctl(Regs& r) {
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
      if (!kernel_.DosAtLeast(3, 0)) return DosError::InvalidFunction;
      kernel_.Vars().sharingDelay = r.cx;
      kernel_.Vars().sharingRetries = r.dx;
      return DosError::None;
    default:
      break;
  }
  if (fn > 0x0A) return DosError::InvalidFunction;
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  OpenFileEntry& e = kernel_.OpenFile(index);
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
        ready = kernel_.Vars().pendingScanCode ||
                kernel_.Vars().conLinePosition < kernel_.Vars().conLineLength ||
                terminal_.KeyAvailable();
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
      if (!kernel_.DosAtLeast(3, 10)) return DosError::InvalidFunction;
      bool remote = isDevice && device->hooks.remote;
      r.dx = static_cast<uint16_t>((e.deviceInfo & 0x7FFF) | (remote ? 0x8000 : 0));
      return DosError::None;
    }
    default:
      // 02h, 03h: no device here takes control strings.
      return DosError::InvalidFunction;
  }
}

DosError DosFiles::DriveIoctl(Regs& r) {
  uint8_t fn = r.AL();
  static constexpr struct {
    uint8_t fn, major, minor;
  } kSince[] = {{0x04, 2, 0},  {0x05, 2, 0},  {0x08, 3, 0},
                {0x09, 3, 10}, {0x0E, 3, 20}, {0x0F, 3, 20}};
  for (const auto& since : kSince) {
    if (since.fn == fn && !kernel_.DosAtLeast(since.major, since.minor))
      return DosError::InvalidFunction;
  }
  int drive = r.BL() == 0 ? kernel_.Vars().currentDrive : r.BL() - 1;
  if (!kernel_.Drive(drive))
    return kernel_.DosAtLeast(3, 0) ? DosError::InvalidDrive : DosError::AccessDenied;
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
DosError DosFiles::CreateTemporary(Regs& r) {
  if (!kernel_.DosAtLeast(3, 0)) return DosError::InvalidFunction;
  FarPtr text = MakeFar(r.ds, r.dx);
  std::string directory = mem_.ReadAsciiz(text, kMaxPathBytes + 1);
  if (directory.size() + 13 > kMaxPathBytes) return DosError::PathNotFound;
  if (!directory.empty() && directory.back() != '\\' && directory.back() != ':') {
    directory += '\\';
  }
  auto seed = static_cast<uint32_t>(kernel_.ClockMicros() / 10000);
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
DosError DosFiles::LockRegion(Regs& r) {
  if (!kernel_.DosAtLeast(3, 0)) return DosError::InvalidFunction;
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

DosError DosFiles::FileTime(Regs& r) {
  int index = OpenFileOfHandle(r.bx);
  if (index < 0) return DosError::InvalidHandle;
  OpenFileEntry& e = kernel_.OpenFile(index);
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
