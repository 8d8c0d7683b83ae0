// File control blocks: the CP/M-style file calls DOS 1 programs use and DOS
// 2 keeps (0Fh-17h, 21h-24h, 27h, 28h), and the parsing of a file name into
// an FCB (29h).
//
// An FCB lies in the program's memory, optionally behind the seven-byte
// header of an extended FCB (FFh, five reserved bytes, the attributes).
// Transfers go through the DTA in records of the FCB's record size. The
// eight reserved bytes at 18h are the kernel's own: an opened FCB keeps
// there which file it stands for (a slot of the kernel's FCB file table and
// its serial, or a device), a search FCB where its search stands. A host
// file is opened for each call and closed again, so FCBs a program never
// closes hold nothing on the host. Results come in AL: 00h done, FFh refused,
// and for transfers 01h end of file (or disk full), 02h the DTA would wrap
// its segment, 03h a partial record padded with zeros.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

// Fields of an FCB, from its drive byte.
enum class FcbField : uint16_t {
  Drive = 0x00,  // 0 = default, 1 = A:
  Name = 0x01,   // eight characters and three of the extension, blank-padded
  CurrentBlock = 0x0C,
  RecordSize = 0x0E,
  FileSize = 0x10,
  Date = 0x14,
  Time = 0x16,
  Reserved = 0x18,
  CurrentRecord = 0x20,
  RandomRecord = 0x21,
  NewName = 0x11,  // function 17h: the new name follows the old
};

// What the kernel keeps in an FCB's reserved bytes.
enum class FcbMark : uint8_t { None = 0, File = 'F', Device = 'D', Search = 'S' };

constexpr uint8_t kExtendedFcb = 0xFF;
constexpr uint16_t kExtendedHeaderBytes = 7;
constexpr uint16_t kDefaultRecordBytes = 128;
constexpr uint32_t kRecordsPerBlock = 128;
constexpr uint16_t kDirectoryEntryBytes = 32;

constexpr uint8_t kFcbDone = 0x00;
constexpr uint8_t kFcbRefused = 0xFF;
constexpr uint8_t kEndOfFile = 0x01;  // also "disk full" for a write
constexpr uint8_t kSegmentWrap = 0x02;
constexpr uint8_t kPartialRecord = 0x03;

// An FCB in guest memory, read and written a byte at a time so that an FCB
// at the end of a segment wraps there as the processor would.
class FcbView {
 public:
  FcbView(Memory& mem, FarPtr given) : mem_(mem), header_(given) {
    extended_ = mem.Read8(given) == kExtendedFcb;
    at_ = extended_ ? given.Plus(kExtendedHeaderBytes) : given;
  }
  bool Extended() const { return extended_; }
  // The attributes an extended FCB asks for; an ordinary one sees ordinary files.
  uint8_t Attributes() const { return extended_ ? mem_.Read8(header_.Plus(6)) : 0; }
  FarPtr At(FcbField f, uint16_t plus = 0) const {
    return at_.Plus(static_cast<uint16_t>(static_cast<uint16_t>(f) + plus));
  }
  uint8_t Byte(FcbField f, uint16_t plus = 0) const { return mem_.Read8(At(f, plus)); }
  void SetByte(FcbField f, uint8_t v, uint16_t plus = 0) { mem_.Write8(At(f, plus), v); }
  uint16_t Word(FcbField f, uint16_t plus = 0) const {
    return static_cast<uint16_t>(Byte(f, plus) | Byte(f, plus + 1) << 8);
  }
  void SetWord(FcbField f, uint16_t v, uint16_t plus = 0) {
    SetByte(f, static_cast<uint8_t>(v), plus);
    SetByte(f, static_cast<uint8_t>(v >> 8), static_cast<uint16_t>(plus + 1));
  }
  uint32_t Long(FcbField f) const { return Word(f) | uint32_t{Word(f, 2)} << 16; }
  void SetLong(FcbField f, uint32_t v) {
    SetWord(f, static_cast<uint16_t>(v));
    SetWord(f, static_cast<uint16_t>(v >> 16), 2);
  }
  FcbName Name(FcbField f = FcbField::Name) const {
    FcbName n;
    for (uint16_t i = 0; i < n.size(); ++i) {
      n[i] = static_cast<uint8_t>(std::toupper(Byte(f, i)));
    }
    return n;
  }
  void SetName(const FcbName& n) {
    for (uint16_t i = 0; i < n.size(); ++i) SetByte(FcbField::Name, n[i], i);
  }
  uint16_t RecordBytes() const {
    uint16_t n = Word(FcbField::RecordSize);
    return n ? n : kDefaultRecordBytes;
  }
  uint32_t SequentialRecord() const {
    return Word(FcbField::CurrentBlock) * kRecordsPerBlock + Byte(FcbField::CurrentRecord);
  }
  void SetSequentialRecord(uint32_t record) {
    SetWord(FcbField::CurrentBlock, static_cast<uint16_t>(record / kRecordsPerBlock));
    SetByte(FcbField::CurrentRecord, static_cast<uint8_t>(record % kRecordsPerBlock));
  }
  // The random record field is four bytes for records under 64 bytes and
  // three otherwise; the fourth byte then belongs to the program.
  uint32_t RandomRecord() const {
    uint32_t r = Long(FcbField::RandomRecord);
    return RecordBytes() < 64 ? r : r & 0xFFFFFF;
  }
  void SetRandomRecord(uint32_t record) {
    SetWord(FcbField::RandomRecord, static_cast<uint16_t>(record));
    SetByte(FcbField::RandomRecord, static_cast<uint8_t>(record >> 16), 2);
    if (RecordBytes() < 64) SetByte(FcbField::RandomRecord, static_cast<uint8_t>(record >> 24), 3);
  }
  FcbMark Mark() const { return static_cast<FcbMark>(Byte(FcbField::Reserved, 7)); }
  void SetMark(FcbMark m) { SetByte(FcbField::Reserved, static_cast<uint8_t>(m), 7); }

 private:
  Memory& mem_;
  FarPtr header_;
  FarPtr at_;
  bool extended_ = false;
};

uint8_t HiddenSystemDirectory() {
  return Bit(DosAttribute::Hidden) | Bit(DosAttribute::System) | Bit(DosAttribute::Directory);
}

// Whether an entry shows through an FCB asking for `attributes`.
bool Visible(const DriveEntry& e, uint8_t attributes) {
  return (e.attributes & HiddenSystemDirectory() & ~attributes) == 0;
}

}  // namespace

DosFunctionRows DosFcb::Functions() {
  constexpr auto inAl = [](uint8_t ah, DosHandler serve) {
    return DosFunction{ah, serve, Reports::RegistersOnly};
  };
  static constexpr DosFunction kRows[] = {
      inAl(0x0F, Serve<&DosFcb::FcbOpen>),
      inAl(0x10, Serve<&DosFcb::FcbClose>),
      inAl(0x11, Serve<&DosFcb::FcbSearchFirst>),
      inAl(0x12, Serve<&DosFcb::FcbSearchNext>),
      inAl(0x13, Serve<&DosFcb::FcbDelete>),
      inAl(0x14, Serve<&DosFcb::FcbSequentialRead>),
      inAl(0x15, Serve<&DosFcb::FcbSequentialWrite>),
      inAl(0x16, Serve<&DosFcb::FcbCreate>),
      inAl(0x17, Serve<&DosFcb::FcbRename>),
      inAl(0x21, Serve<&DosFcb::FcbRandomRead>),
      inAl(0x22, Serve<&DosFcb::FcbRandomWrite>),
      inAl(0x23, Serve<&DosFcb::FcbFileSize>),
      inAl(0x24, Serve<&DosFcb::FcbSetRandomRecord>),
      inAl(0x27, Serve<&DosFcb::FcbBlockRead>),
      inAl(0x28, Serve<&DosFcb::FcbBlockWrite>),
      inAl(0x29, Serve<&DosFcb::ParseFileName>),
  };
  return kRows;
}

void DosFcb::PowerOn() {
  fcbFiles_ = {};
  nextFcbFile_ = 0;
}

// --- Finding what an FCB names ---

DosFcb::FcbTarget DosFcb::FcbLocate(FarPtr fcb) {
  FcbView f(mem_, fcb);
  FcbTarget t;
  uint8_t driveByte = f.Byte(FcbField::Drive);
  t.drive = driveByte == 0 ? kernel_.Vars().currentDrive : driveByte - 1;
  t.name = f.Name();
  if (!kernel_.Drive(t.drive)) {
    t.error = DosError::InvalidDrive;
    return t;
  }
  DosPath asPath;
  asPath.drive = t.drive;
  asPath.parts = {FromFcbName(t.name)};
  t.device = devices_.Find(asPath);
  if (f.Mark() == FcbMark::File) {
    // An opened FCB keeps the directory it was opened in, whatever the
    // current directory is now.
    uint8_t slot = f.Byte(FcbField::Reserved);
    uint16_t serial = f.Word(FcbField::Reserved, 1);
    if (slot < fcbFiles_.size() && fcbFiles_[slot].serial == serial &&
        fcbFiles_[slot].drive == t.drive) {
      t.dirs = fcbFiles_[slot].dirs;
      return t;
    }
  }
  t.dirs = kernel_.CurrentDirectoryOf(t.drive);
  return t;
}

void DosFcb::FcbFillOpened(FarPtr fcb, const FcbTarget& t, const DriveEntry* entry) {
  FcbView f(mem_, fcb);
  f.SetByte(FcbField::Drive, static_cast<uint8_t>(t.drive + 1));
  f.SetWord(FcbField::CurrentBlock, 0);
  f.SetWord(FcbField::RecordSize, kDefaultRecordBytes);
  uint16_t date, time;
  kernel_.PackedNow(date, time);
  f.SetLong(FcbField::FileSize, entry ? entry->size : 0);
  f.SetWord(FcbField::Date, entry ? entry->date : date);
  f.SetWord(FcbField::Time, entry ? entry->time : time);
  if (t.device >= 0) {
    // DOS 2's device FCB: the device bit, "not at the end" and the
    // device's kind at 18h, its driver's header at 19h, which a print
    // spooler calls itself.
    const Device& d = devices_.At(static_cast<size_t>(t.device));
    f.SetByte(FcbField::Reserved, static_cast<uint8_t>(0xC0 | (d.hooks.deviceInfo & 0x0F)));
    FarPtr header = devices_.HeaderOf(d);
    f.SetWord(FcbField::Reserved, header.offset, 1);
    f.SetWord(FcbField::Reserved, header.segment, 3);
    f.SetMark(FcbMark::Device);
    return;
  }
  size_t slot = nextFcbFile_++ % fcbFiles_.size();
  fcbSerial_ = static_cast<uint16_t>(fcbSerial_ + 1);
  fcbFiles_[slot] = FcbFile{t.drive, t.dirs, fcbSerial_};
  f.SetByte(FcbField::Reserved, static_cast<uint8_t>(slot));
  f.SetWord(FcbField::Reserved, fcbSerial_, 1);
  f.SetMark(FcbMark::File);
}

uint8_t DosFcb::FcbFailed(DosError e) {
  kernel_.Vars().lastError = static_cast<uint16_t>(e);
  return kFcbRefused;
}

// --- Open, create, close ---

DosError DosFcb::FcbOpen(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbTarget t = FcbLocate(fcb);
  if (t.error != DosError::None) {
    r.SetAL(FcbFailed(t.error));
    return DosError::None;
  }
  if (t.device >= 0) {
    FcbFillOpened(fcb, t, nullptr);
    r.SetAL(kFcbDone);
    return DosError::None;
  }
  HostFolderDrive* drive = kernel_.Drive(t.drive);
  std::optional<DriveEntry> entry;
  if (drive->HasDirectory(t.dirs)) {
    // A name with wildcards opens the first file it matches, as DOS does.
    for (const DriveEntry& e : drive->List(t.dirs)) {
      if (!e.isDirectory && MatchesPattern(t.name, ToFcbName(e.name)) &&
          Visible(e, FcbView(mem_, fcb).Attributes())) {
        entry = e;
        break;
      }
    }
  }
  if (!entry) {
    r.SetAL(FcbFailed(DosError::FileNotFound));
    return DosError::None;
  }
  t.name = ToFcbName(entry->name);
  FcbView(mem_, fcb).SetName(t.name);
  FcbFillOpened(fcb, t, &*entry);
  kernel_.ForgetDiskPosition();
  cpu_.Spend(kDiskAccessUs);
  r.SetAL(kFcbDone);
  return DosError::None;
}

DosError DosFcb::FcbCreate(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbTarget t = FcbLocate(fcb);
  uint8_t wanted = FcbView(mem_, fcb).Attributes();
  std::string name = FromFcbName(t.name);
  if (t.error == DosError::None && t.device >= 0) {
    FcbFillOpened(fcb, t, nullptr);
    r.SetAL(kFcbDone);
    return DosError::None;
  }
  if (t.error == DosError::None &&
      (HasWildcards(name) || !NormalizeComponent(name, Wildcards::Refuse) ||
       (wanted & (Bit(DosAttribute::VolumeLabel) | Bit(DosAttribute::Directory))))) {
    t.error = DosError::AccessDenied;
  }
  HostFolderDrive* drive = kernel_.Drive(t.drive);
  if (t.error == DosError::None && !drive->HasDirectory(t.dirs)) t.error = DosError::PathNotFound;
  if (t.error == DosError::None) {
    auto existing = drive->Lookup(t.dirs, name);
    if (existing &&
        (existing->isDirectory || (existing->attributes & Bit(DosAttribute::ReadOnly)))) {
      t.error = DosError::AccessDenied;
    }
  }
  if (t.error == DosError::None) {
    DosKernel::Guard g = kernel_.GuardWrite(t.drive, DosKernel::kAreaDirectory);
    if (g != DosKernel::Guard::Proceed)
      t.error = kernel_.RefusedChange(g == DosKernel::Guard::Failed);
  }
  if (t.error == DosError::None) {
    HostFd fd;
    uint8_t attributes = static_cast<uint8_t>((wanted & 0x07) | Bit(DosAttribute::Archive));
    if (drive->Open(t.dirs, name, O_RDWR, HostFolderDrive::Create::Truncate, fd) != 0 ||
        !drive->SetAttributes(HostFolderDrive::Key(t.dirs, name), attributes, false)) {
      t.error = DosError::AccessDenied;
    }
  }
  if (t.error != DosError::None) {
    r.SetAL(FcbFailed(t.error));
    return DosError::None;
  }
  FcbFillOpened(fcb, t, nullptr);
  cpu_.Spend(kDiskAccessUs);
  r.SetAL(kFcbDone);
  return DosError::None;
}

// Every write already reached the host; closing only checks that the file
// is still there.
DosError DosFcb::FcbClose(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  FcbTarget t = FcbLocate(fcb);
  bool open = f.Mark() == FcbMark::File || f.Mark() == FcbMark::Device;
  bool found = t.error == DosError::None &&
               (t.device >= 0 || kernel_.Drive(t.drive)->Lookup(t.dirs, FromFcbName(t.name)));
  r.SetAL(open && found ? kFcbDone : FcbFailed(DosError::FileNotFound));
  return DosError::None;
}

// --- Transfers ---

DosFcb::FcbTransferResult DosFcb::FcbTransfer(FarPtr fcb, uint32_t record, uint16_t count,
                                              Direction direction) {
  FcbView f(mem_, fcb);
  uint32_t recordBytes = f.RecordBytes();
  FarPtr dta = kernel_.Dta();
  // Only whole records that fit before the DTA's segment ends move.
  uint32_t room = (0x10000 - uint32_t{dta.offset}) / recordBytes;
  bool wraps = count > room;
  if (wraps) count = static_cast<uint16_t>(room);
  FcbTransferResult result{wraps ? kSegmentWrap : kFcbDone, 0};
  if (count == 0 && direction != Direction::SetSize) return result;
  uint32_t bytes = count * recordBytes;
  std::vector<uint8_t> data(bytes);
  uint64_t position = uint64_t{record} * recordBytes;

  FcbTarget t = FcbLocate(fcb);
  if (t.error != DosError::None) return {kEndOfFile, 0};
  if (t.device >= 0) {
    const Device& d = devices_.At(static_cast<size_t>(t.device));
    // A device moves at most what one handle call moves.
    bytes = std::min<uint32_t>(bytes, 0xFFFF);
    if (direction == Direction::Read) {
      uint16_t n = devices_.Read(d, dta, static_cast<uint16_t>(bytes));
      if (n == 0) return {kEndOfFile, 0};
      for (uint32_t i = n; i < recordBytes * ((n + recordBytes - 1) / recordBytes); ++i) {
        mem_.Write8(dta.Plus(static_cast<uint16_t>(i)), 0);
      }
      result.records = static_cast<uint16_t>((n + recordBytes - 1) / recordBytes);
      if (n % recordBytes) result.code = kPartialRecord;
      return result;
    }
    uint16_t written = 0;
    if (direction == Direction::Write)
      devices_.Write(d, dta, static_cast<uint16_t>(bytes), written);
    result.records = count;
    return result;
  }

  HostFolderDrive* drive = kernel_.Drive(t.drive);
  std::string name = FromFcbName(t.name);
  HostFd fd;
  if (direction != Direction::Read) {
    auto entry = drive->Lookup(t.dirs, name);
    if (entry && (entry->attributes & Bit(DosAttribute::ReadOnly))) {
      kernel_.Vars().lastError = static_cast<uint16_t>(DosError::AccessDenied);
      return {kEndOfFile, 0};
    }
    DosKernel::Guard g = kernel_.GuardWrite(t.drive, DosKernel::kAreaData);
    if (g == DosKernel::Guard::Ignored) return {result.code, count};
    if (g == DosKernel::Guard::Failed) return {kEndOfFile, 0};
  }
  int flags = direction == Direction::Read ? O_RDONLY : O_RDWR;
  if (!drive->HasDirectory(t.dirs) ||
      drive->Open(t.dirs, name, flags, HostFolderDrive::Create::No, fd) != 0) {
    kernel_.Vars().lastError = static_cast<uint16_t>(DosError::AccessDenied);
    return {kEndOfFile, 0};
  }
  struct stat st {};
  uint64_t size = fstat(fd.Get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const uint64_t kLimit = 0xFFFFFFFF;
  if (direction == Direction::Read) {
    ssize_t n =
        position < size ? ::pread(fd.Get(), data.data(), bytes, static_cast<off_t>(position)) : 0;
    if (n <= 0) return {kEndOfFile, 0};
    auto got = static_cast<uint32_t>(n);
    result.records = static_cast<uint16_t>((got + recordBytes - 1) / recordBytes);
    // A short last record is padded with zeros.
    std::fill(data.begin() + got, data.begin() + result.records * recordBytes, 0);
    for (uint32_t i = 0; i < result.records * recordBytes; ++i) {
      mem_.Write8(dta.Plus(static_cast<uint16_t>(i)), data[i]);
    }
    if (got % recordBytes) {
      result.code = kPartialRecord;
    } else if (result.records < count) {
      result.code = kEndOfFile;
    }
    kernel_.SpendDisk(-3, static_cast<uint32_t>(position), got);
    f.SetLong(FcbField::FileSize, static_cast<uint32_t>(std::min(size, kLimit)));
    return result;
  }
  uint64_t free = drive->Space().FreeBytes();
  uint64_t end = direction == Direction::SetSize ? position : position + bytes;
  if (end > kLimit || (end > size && end - size > free)) {
    if (direction == Direction::SetSize) return {kEndOfFile, 0};
    // Disk full: the records that fit are written.
    uint64_t limit = std::min<uint64_t>(size + free, kLimit);
    count = static_cast<uint16_t>(limit > position ? (limit - position) / recordBytes : 0);
    bytes = count * recordBytes;
    result.code = kEndOfFile;
  }
  if (direction == Direction::SetSize) {
    if (::ftruncate(fd.Get(), static_cast<off_t>(position)) != 0) return {kEndOfFile, 0};
  } else {
    for (uint32_t i = 0; i < bytes; ++i) data[i] = mem_.Read8(dta.Plus(static_cast<uint16_t>(i)));
    ssize_t n = bytes ? ::pwrite(fd.Get(), data.data(), bytes, static_cast<off_t>(position)) : 0;
    if (n < 0) return {kEndOfFile, 0};
    result.records = static_cast<uint16_t>(static_cast<uint32_t>(n) / recordBytes);
    kernel_.SpendDisk(-3, static_cast<uint32_t>(position), static_cast<uint32_t>(n));
  }
  uint16_t date, time;
  kernel_.PackedNow(date, time);
  DosFiles::StampHostFile(fd.Get(), date, time);
  f.SetWord(FcbField::Date, date);
  f.SetWord(FcbField::Time, time);
  uint64_t now = fstat(fd.Get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  f.SetLong(FcbField::FileSize, static_cast<uint32_t>(std::min(now, kLimit)));
  return result;
}

DosError DosFcb::FcbSequentialRead(Regs& r) {
  return FcbSequential(r, Direction::Read);
}

DosError DosFcb::FcbSequentialWrite(Regs& r) {
  return FcbSequential(r, Direction::Write);
}

DosError DosFcb::FcbSequential(Regs& r, Direction direction) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  uint32_t record = f.SequentialRecord();
  FcbTransferResult done = FcbTransfer(fcb, record, 1, direction);
  if (done.records) f.SetSequentialRecord(record + 1);
  r.SetAL(done.code);
  return DosError::None;
}

DosError DosFcb::FcbRandomRead(Regs& r) {
  return FcbRandom(r, Direction::Read);
}

DosError DosFcb::FcbRandomWrite(Regs& r) {
  return FcbRandom(r, Direction::Write);
}

// A random transfer leaves the sequential position at its record.
DosError DosFcb::FcbRandom(Regs& r, Direction direction) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  uint32_t record = f.RandomRecord();
  f.SetSequentialRecord(record);
  r.SetAL(FcbTransfer(fcb, record, 1, direction).code);
  return DosError::None;
}

DosError DosFcb::FcbBlockRead(Regs& r) {
  return FcbBlock(r, Direction::Read);
}

// CX = 0 sets the file's size to the random record instead.
DosError DosFcb::FcbBlockWrite(Regs& r) {
  return FcbBlock(r, r.cx == 0 ? Direction::SetSize : Direction::Write);
}

// A block transfer moves the random and the sequential position past the
// records it moved.
DosError DosFcb::FcbBlock(Regs& r, Direction direction) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  uint32_t record = f.RandomRecord();
  FcbTransferResult done = FcbTransfer(fcb, record, r.cx, direction);
  f.SetRandomRecord(record + done.records);
  f.SetSequentialRecord(record + done.records);
  r.cx = done.records;
  r.SetAL(done.code);
  return DosError::None;
}

DosError DosFcb::FcbFileSize(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  FcbTarget t = FcbLocate(fcb);
  std::optional<DriveEntry> entry;
  if (t.error == DosError::None && t.device < 0) {
    entry = kernel_.Drive(t.drive)->Lookup(t.dirs, FromFcbName(t.name));
  }
  if (!entry || entry->isDirectory) {
    r.SetAL(FcbFailed(DosError::FileNotFound));
    return DosError::None;
  }
  uint32_t recordBytes = f.Word(FcbField::RecordSize);
  if (recordBytes == 0) recordBytes = kDefaultRecordBytes;
  f.SetRandomRecord(static_cast<uint32_t>((uint64_t{entry->size} + recordBytes - 1) / recordBytes));
  r.SetAL(kFcbDone);
  return DosError::None;
}

DosError DosFcb::FcbSetRandomRecord(Regs& r) {
  FcbView f(mem_, MakeFar(r.ds, r.dx));
  f.SetRandomRecord(f.SequentialRecord());
  return DosError::None;
}

// --- Search, delete, rename ---

DosError DosFcb::FcbSearchFirst(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  FcbTarget t = FcbLocate(fcb);
  uint8_t attributes = f.Attributes();
  DosDirectories::SearchState s;
  // These drives have no volume label to find.
  if (t.error != DosError::None || attributes == Bit(DosAttribute::VolumeLabel) ||
      !kernel_.Drive(t.drive)->HasDirectory(t.dirs) ||
      directories_.StartSearch(t.drive, t.dirs, t.name, attributes, s) != DosError::None) {
    f.SetMark(FcbMark::None);
    r.SetAL(FcbFailed(t.error == DosError::None ? DosError::NoMoreFiles : t.error));
    return DosError::None;
  }
  f.SetByte(FcbField::Reserved, static_cast<uint8_t>(s.slot));
  f.SetWord(FcbField::Reserved, s.serial, 1);
  f.SetByte(FcbField::Reserved, s.drive, 3);
  f.SetMark(FcbMark::Search);
  cpu_.Spend(kDiskAccessUs);
  return FcbSearchStep(r, fcb, s);
}

DosError DosFcb::FcbSearchNext(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  if (f.Mark() != FcbMark::Search) {
    r.SetAL(FcbFailed(DosError::NoMoreFiles));
    return DosError::None;
  }
  DosDirectories::SearchState s{f.Byte(FcbField::Reserved, 3),
                                f.Name(),
                                f.Attributes(),
                                f.Word(FcbField::Reserved, 4),
                                f.Byte(FcbField::Reserved),
                                f.Word(FcbField::Reserved, 1),
                                {}};  // the found entry is the caller's: by the index alone
  return FcbSearchStep(r, fcb, s);
}

// The next match goes to the DTA as an unopened FCB of the kind searched
// with: the drive, then the entry as a directory holds it.
DosError DosFcb::FcbSearchStep(Regs& r, FarPtr fcb, DosDirectories::SearchState& s) {
  FcbView f(mem_, fcb);
  std::optional<DriveEntry> e = directories_.NextMatch(s);
  f.SetWord(FcbField::Reserved, s.nextEntry, 4);
  if (!e) {
    r.SetAL(FcbFailed(DosError::NoMoreFiles));
    return DosError::None;
  }
  FarPtr out = kernel_.Dta();
  std::vector<uint8_t> entry;
  if (f.Extended()) {
    entry = {kExtendedFcb, 0, 0, 0, 0, 0, e->attributes};
  }
  entry.push_back(s.drive);
  FcbName name = directories_.FcbOfEntryName(e->name);
  entry.insert(entry.end(), name.begin(), name.end());
  entry.push_back(e->attributes);
  entry.resize(entry.size() + 10, 0);
  for (uint16_t w : {e->time, e->date, uint16_t{0}}) {
    entry.push_back(static_cast<uint8_t>(w));
    entry.push_back(static_cast<uint8_t>(w >> 8));
  }
  uint32_t size = e->isDirectory ? 0 : e->size;
  for (int i = 0; i < 4; ++i) entry.push_back(static_cast<uint8_t>(size >> (8 * i)));
  static_assert(kDirectoryEntryBytes == 11 + 1 + 10 + 2 + 2 + 2 + 4);
  for (size_t i = 0; i < entry.size(); ++i) {
    mem_.Write8(out.Plus(static_cast<uint16_t>(i)), entry[i]);
  }
  r.SetAL(kFcbDone);
  return DosError::None;
}

// Every file that matches goes; read-only ones stay.
DosError DosFcb::FcbDelete(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbTarget t = FcbLocate(fcb);
  uint8_t attributes = FcbView(mem_, fcb).Attributes();
  std::vector<DriveEntry> doomed;
  if (t.error == DosError::None && t.device < 0 && kernel_.Drive(t.drive)->HasDirectory(t.dirs)) {
    for (const DriveEntry& e : kernel_.Drive(t.drive)->List(t.dirs)) {
      if (!e.isDirectory && !(e.attributes & Bit(DosAttribute::ReadOnly)) &&
          Visible(e, attributes) && MatchesPattern(t.name, ToFcbName(e.name))) {
        doomed.push_back(e);
      }
    }
  }
  if (doomed.empty()) {
    r.SetAL(FcbFailed(t.error == DosError::None ? DosError::FileNotFound : t.error));
    return DosError::None;
  }
  DosKernel::Guard g = kernel_.GuardWrite(t.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) {
    r.SetAL(FcbFailed(kernel_.RefusedChange(g == DosKernel::Guard::Failed)));
    return DosError::None;
  }
  HostFolderDrive* drive = kernel_.Drive(t.drive);
  int removed = 0;
  for (const DriveEntry& e : doomed) {
    if (drive->Remove(t.dirs, e.name) != 0) continue;
    drive->Forget(HostFolderDrive::Key(t.dirs, e.name));
    ++removed;
  }
  cpu_.Spend(kDiskAccessUs);
  r.SetAL(removed ? kFcbDone : FcbFailed(DosError::AccessDenied));
  return DosError::None;
}

// The new name's '?' keep the old name's character in that place, so
// "*.BAK" renames every match to a .BAK of its own name.
DosError DosFcb::FcbRename(Regs& r) {
  FarPtr fcb = MakeFar(r.ds, r.dx);
  FcbView f(mem_, fcb);
  FcbTarget t = FcbLocate(fcb);
  FcbName pattern = f.Name(FcbField::NewName);
  uint8_t attributes = f.Attributes();
  std::vector<std::pair<DriveEntry, std::string>> moves;
  bool refused =
      t.error != DosError::None || t.device >= 0 || !kernel_.Drive(t.drive)->HasDirectory(t.dirs);
  HostFolderDrive* drive = refused ? nullptr : kernel_.Drive(t.drive);
  if (drive) {
    for (const DriveEntry& e : drive->List(t.dirs)) {
      if (!Visible(e, attributes) || !MatchesPattern(t.name, ToFcbName(e.name))) continue;
      FcbName old = ToFcbName(e.name);
      FcbName made = pattern;
      for (size_t i = 0; i < made.size(); ++i) {
        if (made[i] == '?') made[i] = old[i];
      }
      auto name = NormalizeComponent(FromFcbName(made), Wildcards::Refuse);
      DosPath asPath;
      asPath.parts = {name ? *name : std::string()};
      if (!name || devices_.Find(asPath) >= 0) {
        refused = true;
        break;
      }
      moves.emplace_back(e, *name);
    }
  }
  if (refused || moves.empty()) {
    r.SetAL(FcbFailed(refused ? DosError::AccessDenied : DosError::FileNotFound));
    return DosError::None;
  }
  DosKernel::Guard g = kernel_.GuardWrite(t.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) {
    r.SetAL(FcbFailed(kernel_.RefusedChange(g == DosKernel::Guard::Failed)));
    return DosError::None;
  }
  // A name already taken stops the renaming there, as on DOS.
  for (const auto& [entry, to] : moves) {
    if (to == entry.name) continue;
    if (drive->Lookup(t.dirs, to) || drive->Move(t.dirs, entry.name, t.dirs, to) != 0) {
      r.SetAL(FcbFailed(DosError::AccessDenied));
      return DosError::None;
    }
    drive->Rename(HostFolderDrive::Key(t.dirs, entry.name), HostFolderDrive::Key(t.dirs, to));
  }
  cpu_.Spend(kDiskAccessUs);
  r.SetAL(kFcbDone);
  return DosError::None;
}

// --- Parse file name ---

DosError DosFcb::ParseFileName(Regs& r) {
  FarPtr text = MakeFar(r.ds, r.si);
  std::string s;
  for (uint16_t i = 0; i < 128; ++i) {
    uint8_t c = mem_.Read8(text.Plus(i));
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  uint8_t options = r.AL();
  ParsedFcbName parsed = ParseFcbName(s, options);
  FarPtr fcb = MakeFar(r.es, r.di);
  bool badDrive = false;
  if (parsed.drive) {
    mem_.Write8(fcb, *parsed.drive);
    badDrive = !kernel_.Drive(*parsed.drive - 1);
  } else if (!(options & static_cast<uint8_t>(ParseOption::KeepDrive))) {
    mem_.Write8(fcb, 0);
  }
  auto put = [&](const auto& field, uint16_t at, size_t length, ParseOption keep) {
    if (!field && (options & static_cast<uint8_t>(keep))) return;
    for (size_t i = 0; i < length; ++i) {
      mem_.Write8(fcb.Plus(static_cast<uint16_t>(at + i)),
                  field ? (*field)[i] : static_cast<uint8_t>(' '));
    }
  };
  put(parsed.base, 1, 8, ParseOption::KeepName);
  put(parsed.extension, 9, 3, ParseOption::KeepExtension);
  bool wildcards = false;
  for (uint16_t i = 1; i <= 11; ++i) wildcards |= mem_.Read8(fcb.Plus(i)) == '?';
  r.si = static_cast<uint16_t>(r.si + parsed.consumed);
  r.SetAL(badDrive ? 0xFF : wildcards ? 0x01 : 0x00);
  return DosError::None;
}

}  // namespace pc
