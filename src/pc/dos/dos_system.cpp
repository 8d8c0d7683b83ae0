// Time and system: the drives and what they are made of (allocation
// information, drive parameter blocks), date and time on the DOS clock, the
// version, the break and verify flags, the vectors, InDOS and the list of
// lists, the extended error, free space, the OEM handler of DOS 2, and the
// network query DOS answers without a network shell.
//
// A host folder has no sectors, but programs that look at a drive's layout
// (CHKDSK, EDLIN) get one consistent with the free space DOS reports: 512
// bytes a sector, 8 sectors a cluster, two 16-bit FATs and 512 root entries;
// reading its sectors then fails at interrupt 25h.
#include <cstddef>
#include <string>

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

DosFunctionRows DosSystem::Functions() {
  constexpr auto inRegisters = [](uint8_t ah, DosHandler serve) {
    return DosFunction{ah, serve, Reports::RegistersOnly};
  };
  // DOS serves these before it switches stacks.
  constexpr auto outsideInDos = [](uint8_t ah, DosHandler serve) {
    return DosFunction{ah, serve, Reports::RegistersOnly, InDosCount::Untouched};
  };
  static constexpr DosFunction kRows[] = {
      inRegisters(0x0E, Serve<&DosSystem::SelectDrive>),
      inRegisters(0x19, Serve<&DosSystem::CurrentDrive>),
      inRegisters(0x1B, Serve<&DosSystem::AllocationInfo>),
      inRegisters(0x1C, Serve<&DosSystem::AllocationInfo>),
      inRegisters(0x1F, Serve<&DosSystem::DriveParameters>),
      inRegisters(0x32, Serve<&DosSystem::DriveParameters>),
      inRegisters(0xF8, Serve<&DosSystem::SetOemHandler>),
      inRegisters(0x25, Serve<&DosSystem::SetVector>),
      inRegisters(0x2A, Serve<&DosSystem::GetDate>),
      inRegisters(0x2B, Serve<&DosSystem::SetDate>),
      inRegisters(0x2C, Serve<&DosSystem::GetTime>),
      inRegisters(0x2D, Serve<&DosSystem::SetTime>),
      inRegisters(0x2E, Serve<&DosSystem::SetVerify>),
      inRegisters(0x30, Serve<&DosSystem::Version>),
      outsideInDos(0x33, Serve<&DosSystem::BreakFlag>),
      inRegisters(0x34, Serve<&DosSystem::GetInDosAddress>),
      inRegisters(0x35, Serve<&DosSystem::GetVector>),
      inRegisters(0x36, Serve<&DosSystem::FreeSpace>),
      inRegisters(0x37, Serve<&DosSystem::SwitchCharacter>),
      inRegisters(0x52, Serve<&DosSystem::GetListOfLists>),
      inRegisters(0x54, Serve<&DosSystem::GetVerify>),
      outsideInDos(0x59, Serve<&DosSystem::ExtendedError>),
      inRegisters(0xE3, Serve<&DosSystem::NetworkWithoutShell>),
  };
  return kRows;
}

DosError DosSystem::SelectDrive(Regs& r) {
  DosVariables& v = kernel_.Vars();
  if (kernel_.Drive(r.DL())) v.currentDrive = r.DL();
  r.SetAL(v.lastDrive);
  return DosError::None;
}

DosError DosSystem::CurrentDrive(Regs& r) {
  r.SetAL(kernel_.Vars().currentDrive);
  return DosError::None;
}

int DosSystem::DriveOfDl(uint8_t dl) const {
  int drive = dl == 0
                  ? mem_.Read8(MakeFar(kSegment, kVariables + offsetof(DosVariables, currentDrive)))
                  : dl - 1;
  return kernel_.Drive(drive) ? drive : -1;
}

void DosSystem::BuildDriveParameters(int drive) {
  DriveSpace s = kernel_.Drive(drive)->Space();
  FarPtr p = MakeFar(kSegment, kDriveParameters);
  mem_.Fill(p.ToLinear(), kDriveParameterBytes, 0);
  auto byte = [&](uint16_t at, uint32_t v) { mem_.Write8(p.Plus(at), static_cast<uint8_t>(v)); };
  auto word = [&](uint16_t at, uint32_t v) { mem_.Write16(p.Plus(at), static_cast<uint16_t>(v)); };
  constexpr uint16_t kReservedSectors = 1;
  constexpr uint8_t kFats = 2;
  constexpr uint16_t kRootEntries = 512;
  constexpr uint8_t kFixedDisk = 0xF8;
  uint8_t shift = 0;
  while ((1u << (shift + 1)) <= s.sectorsPerCluster) ++shift;
  uint32_t fatSectors =
      ((uint32_t{s.totalClusters} + 2) * 2 + s.bytesPerSector - 1) / s.bytesPerSector;
  // DOS 4 made the FAT size a word; the fields after it move up by one.
  bool wordFat = kernel_.DosAtLeast(4, 0);
  if (!wordFat) fatSectors = std::min<uint32_t>(fatSectors, 0xFF);
  uint32_t directorySector = kReservedSectors + kFats * fatSectors;
  uint32_t dataSector = directorySector + kRootEntries * 32 / s.bytesPerSector;
  uint16_t o = wordFat ? 1 : 0;
  byte(0x00, drive);
  byte(0x01, drive);
  word(0x02, s.bytesPerSector);
  byte(0x04, s.sectorsPerCluster - 1u);
  byte(0x05, shift);
  word(0x06, kReservedSectors);
  byte(0x08, kFats);
  word(0x09, kRootEntries);
  word(0x0B, dataSector);
  word(0x0D, s.totalClusters + 1u);
  if (wordFat) {
    word(0x0F, fatSectors);
  } else {
    byte(0x0F, fatSectors);
  }
  word(0x10 + o, directorySector);
  mem_.WriteFar(p.Plus(0x12 + o).ToLinear(), MakeFar(kSegment, kDiskHeader));
  byte(0x16 + o, kFixedDisk);
  byte(0x17 + o, 0);  // accessed
  mem_.WriteFar(p.Plus(0x18 + o).ToLinear(), FarPtr{0xFFFF, 0xFFFF});
  if (kernel_.DosAtLeast(3, 0)) {
    word(0x1E + o, s.freeClusters);
  } else {
    // DOS 2 keeps the drive's current directory in its block.
    std::string dir = HostFolderDrive::Key(kernel_.CurrentDirectoryOf(drive), "");
    if (!dir.empty()) dir.pop_back();
    mem_.WriteAsciiz(p.Plus(0x1E), dir.substr(0, 63));
  }
}

DosError DosSystem::AllocationInfo(Regs& r) {
  int drive = DriveOfDl(r.AH() == 0x1B ? 0 : r.DL());
  if (drive < 0) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  BuildDriveParameters(drive);
  DriveSpace s = kernel_.Drive(drive)->Space();
  r.SetAL(static_cast<uint8_t>(s.sectorsPerCluster));
  r.cx = s.bytesPerSector;
  r.dx = s.totalClusters;
  // DS:BX at the media descriptor.
  r.ds = kSegment;
  r.bx = static_cast<uint16_t>(kDriveParameters + (kernel_.DosAtLeast(4, 0) ? 0x17 : 0x16));
  return DosError::None;
}

DosError DosSystem::DriveParameters(Regs& r) {
  int drive = DriveOfDl(r.AH() == 0x1F ? 0 : r.DL());
  if (drive < 0) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  BuildDriveParameters(drive);
  r.SetAL(0);
  r.ds = kSegment;
  r.bx = kDriveParameters;
  return DosError::None;
}

// DS:DX FFFF:FFFF takes the handler away again.
DosError DosSystem::SetOemHandler(Regs& r) {
  FarPtr handler = MakeFar(r.ds, r.dx);
  kernel_.Vars().oemHandler = handler == FarPtr{0xFFFF, 0xFFFF} ? FarPtr{} : handler;
  return DosError::None;
}

DosError DosSystem::SetVector(Regs& r) {
  mem_.SetVector(r.AL(), MakeFar(r.ds, r.dx));
  return DosError::None;
}

DosError DosSystem::GetDate(Regs& r) {
  int y;
  unsigned m, d, wd;
  kernel_.DateOf(kernel_.ClockMicros(), y, m, d, wd);
  r.cx = static_cast<uint16_t>(y);
  r.SetDH(static_cast<uint8_t>(m));
  r.SetDL(static_cast<uint8_t>(d));
  r.SetAL(static_cast<uint8_t>(wd));
  return DosError::None;
}

DosError DosSystem::SetDate(Regs& r) {
  if (!ValidDate(r.cx, r.DH(), r.DL())) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  int64_t now = kernel_.ClockMicros();
  int64_t tod = now % kMicrosPerDay;
  int64_t days = DaysFromCivil(r.cx, r.DH(), r.DL()) - kDays1980;
  kernel_.SetClockMicros(days * kMicrosPerDay + tod);
  r.SetAL(0);
  return DosError::None;
}

DosError DosSystem::GetTime(Regs& r) {
  const TimeOfDay time = TimeOfDayOf(kernel_.ClockMicros());
  r.SetCH(time.hours);
  r.SetCL(time.minutes);
  r.SetDH(time.seconds);
  r.SetDL(time.hundredths);
  return DosError::None;
}

DosError DosSystem::SetTime(Regs& r) {
  const TimeOfDay time{r.CH(), r.CL(), r.DH(), r.DL()};
  if (!IsValidTime(time)) {
    r.SetAL(0xFF);
    return DosError::None;
  }
  int64_t now = kernel_.ClockMicros();
  kernel_.SetClockMicros(now - now % kMicrosPerDay + MicrosOf(time));
  r.SetAL(0);
  return DosError::None;
}

DosError DosSystem::SetVerify(Regs& r) {
  kernel_.Vars().verify = r.AL() ? 1 : 0;
  return DosError::None;
}

DosError DosSystem::Version(Regs& r) {
  const auto& c = machine_.config();
  bool flagsWanted = r.AL() == 1 && kernel_.DosAtLeast(5, 0);
  r.SetAL(c.dosMajor);
  r.SetAH(c.dosMinor);
  r.SetBH(flagsWanted ? 0x00 : 0xFF);  // OEM: the maker's own build
  r.SetBL(0);
  r.cx = 0;
  return DosError::None;
}

DosError DosSystem::BreakFlag(Regs& r) {
  DosVariables& v = kernel_.Vars();
  switch (r.AL()) {
    case 0x00:
      r.SetDL(v.breakChecking);
      break;
    case 0x01:
      v.breakChecking = r.DL() ? 1 : 0;
      break;
    case 0x02:
      if (!kernel_.DosAtLeast(4, 0)) {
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
      if (!kernel_.DosAtLeast(4, 0)) {
        r.SetAL(0xFF);
        break;
      }
      r.SetDL(v.bootDrive);
      break;
    case 0x06:
      if (!kernel_.DosAtLeast(5, 0)) {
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

DosError DosSystem::GetInDosAddress(Regs& r) {
  r.es = kSegment;
  r.bx = kernel_.InDosAddress().offset;
  return DosError::None;
}

DosError DosSystem::GetVector(Regs& r) {
  FarPtr p = mem_.Vector(r.AL());
  r.es = p.segment;
  r.bx = p.offset;
  return DosError::None;
}

DosError DosSystem::FreeSpace(Regs& r) {
  int drive = r.DL() == 0 ? kernel_.Vars().currentDrive : r.DL() - 1;
  HostFolderDrive* d = kernel_.Drive(drive);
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

// The switch character stays '/'; devices are found in every directory (DL
// FFh), and that cannot be changed either.
DosError DosSystem::SwitchCharacter(Regs& r) {
  switch (r.AL()) {
    case 0x00:
      r.SetAL(0);
      r.SetDL('/');
      break;
    case 0x02:
      r.SetAL(0);
      r.SetDL(0xFF);
      break;
    case 0x01:
    case 0x03:
      r.SetAL(0);
      break;
    default:
      r.SetAL(0xFF);
  }
  return DosError::None;
}

DosError DosSystem::GetListOfLists(Regs& r) {
  r.es = kSegment;
  r.bx = kListOfLists;
  return DosError::None;
}

DosError DosSystem::GetVerify(Regs& r) {
  r.SetAL(kernel_.Vars().verify);
  return DosError::None;
}

DosError DosSystem::ExtendedError(Regs& r) {
  uint16_t e = kernel_.Vars().lastError;
  r.ax = e;
  bool notFound = e == 2 || e == 3 || e == 18;
  bool locked = e == 32 || e == 33;
  r.SetBH(notFound             ? 8
          : e == 5             ? 3
          : e == 8             ? 1
          : e == 19 || e == 83 ? 11
          : locked             ? 10
          : e                  ? 7
                               : 0);
  r.SetBL(e == 0 ? 0 : e == 19 || e == 83 || locked ? 2 : 4);
  r.SetCH(e == 8 || e == 7 || e == 9 ? 5 : e ? 2 : 0);
  return DosError::None;
}

// Without a network shell, DOS leaves the request and reply alone.
DosError DosSystem::NetworkWithoutShell(Regs&) {
  return DosError::None;
}

}  // namespace pc
