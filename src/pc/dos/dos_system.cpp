// Time and system: the drives, date and time on the DOS clock, the version,
// the break and verify flags, the vectors, InDOS and the list of lists, the
// extended error, free space, and the network query DOS answers without a
// network shell.
#include <algorithm>
#include <bit>

#include "pc/dos/civil_date.h"
#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

bool ValidDate(int y, unsigned m, unsigned d) {
  if (y < 1980 || y > 2099 || m < 1 || m > 12 || d < 1) return false;
  int ny = y;
  unsigned nm = m, nd = d;
  CivilFromDays(DaysFromCivil(y, m, d), ny, nm, nd);
  return ny == y && nm == m && nd == d;
}

}  // namespace

Dos::FunctionRows Dos::SystemFunctions() {
  constexpr auto inRegisters = [](uint8_t ah, Handler serve) {
    return Function{ah, serve, Reports::RegistersOnly};
  };
  // DOS serves these before it switches stacks.
  constexpr auto outsideInDos = [](uint8_t ah, Handler serve) {
    return Function{ah, serve, Reports::RegistersOnly, InDosCount::Untouched};
  };
  static constexpr Function kRows[] = {
      inRegisters(0x0E, &Dos::SelectDrive),     inRegisters(0x19, &Dos::CurrentDrive),
      inRegisters(0x1F, &Dos::DriveParameters), inRegisters(0x32, &Dos::DriveParameters),
      inRegisters(0x25, &Dos::SetVector),       inRegisters(0x2A, &Dos::GetDate),
      inRegisters(0x2B, &Dos::SetDate),         inRegisters(0x2C, &Dos::GetTime),
      inRegisters(0x2D, &Dos::SetTime),         inRegisters(0x2E, &Dos::SetVerify),
      inRegisters(0x30, &Dos::Version),         outsideInDos(0x33, &Dos::BreakFlag),
      inRegisters(0x34, &Dos::GetInDosAddress), inRegisters(0x35, &Dos::GetVector),
      inRegisters(0x36, &Dos::FreeSpace),       inRegisters(0x37, &Dos::SwitchCharacter),
      inRegisters(0x52, &Dos::GetListOfLists),  inRegisters(0x54, &Dos::GetVerify),
      outsideInDos(0x59, &Dos::ExtendedError),  inRegisters(0xE3, &Dos::NetworkWithoutShell),
  };
  return kRows;
}

DosError Dos::SelectDrive(Regs& r) {
  DosVariables& v = Vars();
  if (r.DL() < 26 && drives_[r.DL()]) v.currentDrive = r.DL();
  r.SetAL(v.lastDrive);
  return DosError::None;
}

DosError Dos::CurrentDrive(Regs& r) {
  r.SetAL(Vars().currentDrive);
  return DosError::None;
}

// A host folder has no sectors, yet DOS 2's disk tools take the block
// without checking AL: it describes the drive as a FAT disk of its size, and
// the sectors themselves stay out of reach (int 25h/26h answer "not ready").
DosError Dos::DriveParameters(Regs& r) {
  int drive = r.AH() == 0x1F || r.DL() == 0 ? Vars().currentDrive : r.DL() - 1;
  HostFolderDrive* d = Drive(drive);
  if (!d) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  DriveSpace s = d->Space();
  const uint32_t clusters = s.totalClusters;
  const uint32_t fatBytes = clusters > 4084 ? (clusters + 2) * 2 : (clusters + 2) * 3 / 2;
  const uint32_t fatSectors =
      std::min<uint32_t>(255, (fatBytes + s.bytesPerSector - 1) / s.bytesPerSector);
  constexpr uint16_t kRootEntries = 512;
  const uint32_t rootSectors = kRootEntries * 32 / s.bytesPerSector;
  auto& b = mem_.Ref<DriveParameterBlock>(MakeFar(kSegment, kDriveParameters));
  b = {};
  b.drive = b.unit = static_cast<uint8_t>(drive);
  b.bytesPerSector = s.bytesPerSector;
  b.clusterMask = static_cast<uint8_t>(s.sectorsPerCluster - 1);
  b.clusterShift = static_cast<uint8_t>(std::countr_zero(s.sectorsPerCluster));
  b.reservedSectors = 1;
  b.fats = 2;
  b.rootEntries = kRootEntries;
  b.firstDirectorySector = static_cast<uint16_t>(1 + 2 * fatSectors);
  b.firstDataSector = static_cast<uint16_t>(1 + 2 * fatSectors + rootSectors);
  b.clustersPlusOne = static_cast<uint16_t>(clusters + 1);
  b.sectorsPerFat = static_cast<uint8_t>(fatSectors);
  b.device = MakeFar(kSegment, kDiskHeader);
  b.media = 0xF8;
  b.accessed = 0xFF;
  b.next = MakeFar(0xFFFF, 0xFFFF);
  b.freeClusters = 0xFFFF;
  r.ds = kSegment;
  r.bx = kDriveParameters;
  r.SetAL(0);
  return DosError::None;
}

DosError Dos::SetVector(Regs& r) {
  mem_.SetVector(r.AL(), MakeFar(r.ds, r.dx));
  return DosError::None;
}

DosError Dos::GetDate(Regs& r) {
  int y;
  unsigned m, d, wd;
  DateOf(ClockMicros(), y, m, d, wd);
  r.cx = static_cast<uint16_t>(y);
  r.SetDH(static_cast<uint8_t>(m));
  r.SetDL(static_cast<uint8_t>(d));
  r.SetAL(static_cast<uint8_t>(wd));
  return DosError::None;
}

DosError Dos::SetDate(Regs& r) {
  if (!ValidDate(r.cx, r.DH(), r.DL())) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  int64_t now = ClockMicros();
  int64_t tod = now % kMicrosPerDay;
  int64_t days = DaysFromCivil(r.cx, r.DH(), r.DL()) - kDays1980;
  SetClockMicros(days * kMicrosPerDay + tod);
  r.SetAL(0);
  return DosError::None;
}

DosError Dos::GetTime(Regs& r) {
  int64_t tod = ClockMicros() % kMicrosPerDay;
  int64_t secs = tod / 1000000;
  r.SetCH(static_cast<uint8_t>(secs / 3600));
  r.SetCL(static_cast<uint8_t>((secs / 60) % 60));
  r.SetDH(static_cast<uint8_t>(secs % 60));
  r.SetDL(static_cast<uint8_t>((tod / 10000) % 100));
  return DosError::None;
}

DosError Dos::SetTime(Regs& r) {
  if (r.CH() > 23 || r.CL() > 59 || r.DH() > 59 || r.DL() > 99) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  int64_t now = ClockMicros();
  int64_t day = now - now % kMicrosPerDay;
  int64_t tod = ((int64_t{r.CH()} * 3600 + r.CL() * 60 + r.DH()) * 100 + r.DL()) * 10000;
  SetClockMicros(day + tod);
  r.SetAL(0);
  return DosError::None;
}

DosError Dos::SetVerify(Regs& r) {
  Vars().verify = r.AL() ? 1 : 0;
  return DosError::None;
}

DosError Dos::Version(Regs& r) {
  const auto& c = machine_.config();
  bool flagsWanted = r.AL() == 1 && DosAtLeast(5, 0);
  r.SetAL(c.dosMajor);
  r.SetAH(c.dosMinor);
  r.SetBH(flagsWanted ? 0x00 : 0xFF);  // OEM: the maker's own build
  r.SetBL(0);
  r.cx = 0;
  return DosError::None;
}

DosError Dos::BreakFlag(Regs& r) {
  DosVariables& v = Vars();
  switch (r.AL()) {
    case 0x00:
      r.SetDL(v.breakChecking);
      break;
    case 0x01:
      v.breakChecking = r.DL() ? 1 : 0;
      break;
    case 0x02:
      if (!DosAtLeast(4, 0)) {
        r.SetAL(0xFF);
        break;
      }
      {
        uint8_t old = v.breakChecking;
        v.breakChecking = r.DL() ? 1 : 0;
        r.SetDL(old);
      }
      break;
    case 0x05:
      if (!DosAtLeast(4, 0)) {
        r.SetAL(0xFF);
        break;
      }
      r.SetDL(v.bootDrive);
      break;
    case 0x06:
      if (!DosAtLeast(5, 0)) {
        r.SetAL(0xFF);
        break;
      }
      r.SetBL(machine_.config().dosMajor);
      r.SetBH(machine_.config().dosMinor);
      r.SetDL(0);
      r.SetDH(0x10);  // in high memory
      break;
    default:
      r.SetAL(0xFF);
  }
  return DosError::None;
}

DosError Dos::GetInDosAddress(Regs& r) {
  r.es = kSegment;
  r.bx = inDosOffset_;
  return DosError::None;
}

DosError Dos::GetVector(Regs& r) {
  FarPtr p = mem_.Vector(r.AL());
  r.es = p.segment;
  r.bx = p.offset;
  return DosError::None;
}

DosError Dos::FreeSpace(Regs& r) {
  int drive = r.DL() == 0 ? Vars().currentDrive : r.DL() - 1;
  HostFolderDrive* d = Drive(drive);
  if (!d) {
    r.ax = 0xFFFF;
    return DosError::None;
  }
  DriveSpace s = d->Space();
  r.ax = s.sectorsPerCluster;
  r.bx = s.freeClusters;
  r.cx = s.bytesPerSector;
  r.dx = s.totalClusters;
  return DosError::None;
}

DosError Dos::SwitchCharacter(Regs& r) {
  if (r.AL() == 0) {
    r.SetAL(0);
    r.SetDL('/');
  } else if (r.AL() != 1) {
    r.SetAL(0xFF);
  }
  return DosError::None;
}

DosError Dos::GetListOfLists(Regs& r) {
  r.es = kSegment;
  r.bx = kListOfLists;
  return DosError::None;
}

DosError Dos::GetVerify(Regs& r) {
  r.SetAL(Vars().verify);
  return DosError::None;
}

DosError Dos::ExtendedError(Regs& r) {
  uint16_t e = Vars().lastError;
  r.ax = e;
  bool notFound = e == 2 || e == 3 || e == 18;
  r.SetBH(notFound ? 8 : e == 5 ? 3 : e == 8 ? 1 : e == 19 || e == 83 ? 11 : e ? 7 : 0);
  r.SetBL(e == 0 ? 0 : e == 19 || e == 83 ? 2 : 4);
  r.SetCH(e == 8 || e == 7 || e == 9 ? 5 : e ? 2 : 0);
  return DosError::None;
}

// Without a network shell, DOS leaves the request and reply alone.
DosError Dos::NetworkWithoutShell(Regs&) {
  return DosError::None;
}

// --- The DOS clock ---

int64_t Dos::ClockMicros() const {
  const auto& v = mem_.Ref<DosVariables>(MakeFar(kSegment, kVariables));
  int64_t offset = static_cast<int64_t>((uint64_t{v.clockOffsetHigh} << 32) | v.clockOffsetLow);
  return offset + static_cast<int64_t>(cpu_.Now());
}

void Dos::SetClockMicros(int64_t micros) {
  auto offset = static_cast<uint64_t>(micros - static_cast<int64_t>(cpu_.Now()));
  Vars().clockOffsetLow = static_cast<uint32_t>(offset);
  Vars().clockOffsetHigh = static_cast<uint32_t>(offset >> 32);
}

void Dos::DateOf(int64_t micros, int& year, unsigned& month, unsigned& day,
                 unsigned& weekday) const {
  int64_t days = micros / kMicrosPerDay;
  CivilFromDays(days + kDays1980, year, month, day);
  weekday = static_cast<unsigned>((days + 2) % 7);  // 1980-01-01 was a Tuesday
}

void Dos::PackedNow(uint16_t& date, uint16_t& time) const {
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
