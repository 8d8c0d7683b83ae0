// Directories and search: making, removing and changing directories, the
// current directory, find first/next in the DTA, and the calls that change a
// directory entry by name (delete, attributes, rename).
#include <algorithm>
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

constexpr uint8_t kHiddenSystemDirectory =
    Bit(DosAttribute::Hidden) | Bit(DosAttribute::System) | Bit(DosAttribute::Directory);

}  // namespace

DosFunctionRows DosDirectories::Functions() {
  static constexpr DosFunction kRows[] = {
      {0x1A, Serve<&DosDirectories::SetDta>, Reports::RegistersOnly},
      {0x2F, Serve<&DosDirectories::GetDta>, Reports::RegistersOnly},
      {0x39, Serve<&DosDirectories::MakeDirectory>},
      {0x3A, Serve<&DosDirectories::RemoveDirectory>},
      {0x3B, Serve<&DosDirectories::ChangeDirectory>},
      {0x41, Serve<&DosDirectories::Delete>},
      {0x43, Serve<&DosDirectories::Attributes>},
      {0x47, Serve<&DosDirectories::GetCurrentDirectory>},
      {0x4E, Serve<&DosDirectories::FindFirst>},
      {0x4F, Serve<&DosDirectories::FindNext>},
      {0x56, Serve<&DosDirectories::Rename>},
  };
  return kRows;
}

DosError DosDirectories::SetDta(Regs& r) {
  kernel_.Vars().dta = MakeFar(r.ds, r.dx);
  return DosError::None;
}

DosError DosDirectories::GetDta(Regs& r) {
  FarPtr dta = kernel_.Vars().dta;
  r.es = dta.segment;
  r.bx = dta.offset;
  return DosError::None;
}

DosError DosDirectories::MakeDirectory(Regs& r) {
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return DosError::PathNotFound;
  if (res.path.Name().empty()) return DosError::AccessDenied;
  if (devices_.Find(res.path) >= 0) return DosError::AccessDenied;
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  auto dirs = res.path.Directory();
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  if (drive->Lookup(dirs, res.path.Name())) return DosError::AccessDenied;
  if (res.path.ToString().size() > 66) return DosError::PathNotFound;
  DosKernel::Guard g = kernel_.GuardWrite(res.path.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) return kernel_.RefusedChange(g == DosKernel::Guard::Failed);
  if (drive->MakeDirectory(dirs, res.path.Name()) != 0) return DosError::AccessDenied;
  cpu_.Spend(kDiskAccessUs);
  return DosError::None;
}

DosError DosDirectories::RemoveDirectory(Regs& r) {
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return DosError::PathNotFound;
  if (res.path.Name().empty()) return DosError::AccessDenied;
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  auto dirs = res.path.Directory();
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  auto entry = drive->Lookup(dirs, res.path.Name());
  if (!entry || !entry->isDirectory) return DosError::PathNotFound;
  if (kernel_.CurrentDirectoryOf(res.path.drive) == res.path.parts) {
    return DosError::RemoveCurrentDirectory;
  }
  if (!drive->List(res.path.parts).empty()) return DosError::AccessDenied;
  DosKernel::Guard g = kernel_.GuardWrite(res.path.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) return kernel_.RefusedChange(g == DosKernel::Guard::Failed);
  if (drive->RemoveDirectory(dirs, entry->name) != 0) return DosError::AccessDenied;
  drive->Forget(HostFolderDrive::Key(dirs, entry->name));
  cpu_.Spend(kDiskAccessUs);
  return DosError::None;
}

DosError DosDirectories::ChangeDirectory(Regs& r) {
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return DosError::PathNotFound;
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  if (!drive->HasDirectory(res.path.parts)) return DosError::PathNotFound;
  std::string text = res.path.ToString();
  if (text.size() > 66) return DosError::PathNotFound;
  CurrentDirectory& c = kernel_.Cds(res.path.drive);
  std::memset(c.path, 0, sizeof c.path);
  std::memcpy(c.path, text.data(), text.size());
  return DosError::None;
}

DosError DosDirectories::Delete(Regs& r) {
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return res.error;
  if (devices_.Find(res.path) >= 0) return DosError::AccessDenied;
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  auto dirs = res.path.Directory();
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  auto entry = drive->Lookup(dirs, res.path.Name());
  if (!entry) return DosError::FileNotFound;
  if (entry->isDirectory || (entry->attributes & Bit(DosAttribute::ReadOnly))) {
    return DosError::AccessDenied;
  }
  DosKernel::Guard g = kernel_.GuardWrite(res.path.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) return kernel_.RefusedChange(g == DosKernel::Guard::Failed);
  if (drive->Remove(dirs, entry->name) != 0) return DosError::AccessDenied;
  drive->Forget(HostFolderDrive::Key(dirs, entry->name));
  cpu_.Spend(kDiskAccessUs);
  return DosError::None;
}

DosError DosDirectories::Attributes(Regs& r) {
  if (r.AL() > 1) return DosError::InvalidFunction;
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return res.error;
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  auto dirs = res.path.Directory();
  if (res.path.Name().empty()) return DosError::PathNotFound;
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  auto entry = drive->Lookup(dirs, res.path.Name());
  if (!entry) return DosError::FileNotFound;
  if (r.AL() == 0) {
    r.cx = entry->attributes;
    r.ax = entry->attributes;
    return DosError::None;
  }
  uint16_t wanted = r.cx;
  if ((wanted & Bit(DosAttribute::VolumeLabel)) ||
      ((wanted & Bit(DosAttribute::Directory)) && !entry->isDirectory)) {
    return DosError::AccessDenied;
  }
  DosKernel::Guard g = kernel_.GuardWrite(res.path.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) return kernel_.RefusedChange(g == DosKernel::Guard::Failed);
  if (!drive->SetAttributes(HostFolderDrive::Key(dirs, entry->name), static_cast<uint8_t>(wanted),
                            entry->isDirectory)) {
    return DosError::AccessDenied;  // the host could not keep the change
  }
  return DosError::None;
}

DosError DosDirectories::GetCurrentDirectory(Regs& r) {
  int drive = r.DL() == 0 ? kernel_.Vars().currentDrive : r.DL() - 1;
  if (!kernel_.Drive(drive)) return DosError::InvalidDrive;
  std::string path = HostFolderDrive::Key(kernel_.CurrentDirectoryOf(drive), "");
  if (!path.empty()) path.pop_back();  // the key ends in a backslash
  mem_.WriteAsciiz(MakeFar(r.ds, r.si), path);
  r.ax = 0x0100;
  return DosError::None;
}

DosError DosDirectories::FindFirst(Regs& r) {
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Allow);
  if (res.error != DosError::None) return res.error;
  // A DTA set at the very end of memory cannot take the search's record.
  if (!Memory::Holds<FindData>(kernel_.Dta())) return DosError::NoMoreFiles;
  FindData& f = mem_.Ref<FindData>(kernel_.Dta());
  std::string name = res.path.Name();
  if (name.empty()) return DosError::FileNotFound;
  uint8_t attributes = r.CL();
  int device = HasWildcards(name) ? -1 : devices_.Find(res.path);
  if (device >= 0) {
    std::memset(&f, 0, sizeof f);
    f.attributes = kernel_.DosAtLeast(3, 0) ? Bit(DosAttribute::Device) : 0;
    uint16_t date, time;
    kernel_.PackedNow(date, time);
    f.date = date;
    f.time = time;
    std::strncpy(f.name, devices_.At(device).name.c_str(), sizeof f.name - 1);
    return DosError::None;
  }
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  auto dirs = res.path.Directory();
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  SearchState search;
  DosError e = StartSearch(res.path.drive, dirs, ToFcbName(name), attributes, search);
  if (e != DosError::None) return e;
  std::memset(&f, 0, sizeof f);
  f.drive = static_cast<uint8_t>(res.path.drive + 1);
  std::memcpy(f.pattern, search.pattern.data(), search.pattern.size());
  f.searchAttributes = attributes;
  f.nextEntry = 0;
  f.directorySlot = search.slot;
  f.searchSerial = search.serial;
  kernel_.ForgetDiskPosition();
  cpu_.Spend(kDiskAccessUs);
  // DOS 3 and later find only the volume label when that is all that is
  // asked for; these drives have none.
  if (attributes == Bit(DosAttribute::VolumeLabel) && kernel_.DosAtLeast(3, 0)) {
    return DosError::NoMoreFiles;
  }
  e = FillFind(f);
  if (e == DosError::NoMoreFiles && !HasWildcards(name)) return DosError::FileNotFound;
  return e;
}

DosError DosDirectories::FindNext(Regs&) {
  if (!Memory::Holds<FindData>(kernel_.Dta())) return DosError::NoMoreFiles;
  FindData& f = mem_.Ref<FindData>(kernel_.Dta());
  if (f.drive == 0) return DosError::NoMoreFiles;
  return FillFind(f);
}

DosError DosDirectories::StartSearch(int drive, const std::vector<std::string>& dirs,
                                     const FcbName& pattern, uint8_t attributes,
                                     SearchState& search) {
  DosVariables& v = kernel_.Vars();
  uint16_t serial = v.searchSerial;
  v.searchSerial = static_cast<uint16_t>(serial + 1);
  auto slot = static_cast<uint16_t>(serial % kSearchSlotCount);
  std::string remembered =
      std::string(1, static_cast<char>('A' + drive)) + ":" + HostFolderDrive::Key(dirs, "");
  if (remembered.size() >= kSearchSlotBytes - 2) return DosError::PathNotFound;
  FarPtr at = MakeFar(kSegment, static_cast<uint16_t>(kSearchSlots + slot * kSearchSlotBytes));
  mem_.Write16(at, serial);
  mem_.WriteAsciiz(at.Plus(2), remembered);
  search = SearchState{static_cast<uint8_t>(drive + 1), pattern, attributes, 0, slot, serial, {}};
  return DosError::None;
}

DosError DosDirectories::FillFind(FindData& f) {
  SearchState search{f.drive,
                     {},
                     f.searchAttributes,
                     f.nextEntry,
                     f.directorySlot,
                     f.searchSerial,
                     std::string(f.name, strnlen(f.name, sizeof f.name))};
  std::memcpy(search.pattern.data(), f.pattern, search.pattern.size());
  std::optional<DriveEntry> e = NextMatch(search);
  f.nextEntry = search.nextEntry;
  if (!e) return DosError::NoMoreFiles;
  f.attributes = e->attributes;
  f.time = e->time;
  f.date = e->date;
  f.size = e->isDirectory ? 0 : e->size;
  std::memset(f.name, 0, sizeof f.name);
  std::memcpy(f.name, e->name.data(), std::min(e->name.size(), sizeof f.name - 1));
  return DosError::None;
}

std::optional<DriveEntry> DosDirectories::NextMatch(SearchState& s) {
  if (s.slot >= kSearchSlotCount) return std::nullopt;
  FarPtr at = MakeFar(kSegment, static_cast<uint16_t>(kSearchSlots + s.slot * kSearchSlotBytes));
  // A slot taken over by later searches no longer knows this one's directory.
  if (mem_.Read16(at) != s.serial) return std::nullopt;
  std::string remembered = mem_.ReadAsciiz(at.Plus(2), kSearchSlotBytes - 2);
  if (remembered.size() < 2 || remembered[0] - 'A' != s.drive - 1) return std::nullopt;
  HostFolderDrive* drive = kernel_.Drive(s.drive - 1);
  if (!drive || s.nextEntry == kSearchDone) return std::nullopt;
  auto dirs = SplitDirectory(remembered);
  auto matches = [&s](const DriveEntry& e) {
    // Hidden, system and directory entries only when asked for.
    return MatchesPattern(s.pattern, FcbOfEntryName(e.name)) &&
           !(e.attributes & kHiddenSystemDirectory & ~s.attributes);
  };
  if (auto plain = PlainName(s.pattern)) {
    // A plain name is one look-up, not a walk of its directory.
    const bool first = s.nextEntry == 0;
    s.nextEntry = kSearchDone;
    auto e = first ? drive->Lookup(dirs, *plain) : std::nullopt;
    if (e && matches(*e)) return e;
    return std::nullopt;
  }
  // A search reads the folder afresh; its next entries come from that reading
  // while the folder stays as it was.
  if (s.nextEntry == 0) drive->List(dirs, HostFolderDrive::Listing::Reread);
  const size_t dots = dirs.empty() ? 0 : 2;
  while (s.nextEntry < dots) {
    // A subdirectory starts with its "." and ".." entries.
    auto parent = dirs;
    parent.pop_back();
    auto self = drive->Lookup(parent, dirs.back());
    DriveEntry dot;
    dot.isDirectory = true;
    dot.attributes = Bit(DosAttribute::Directory);
    if (self) {
      dot.date = self->date;
      dot.time = self->time;
    }
    dot.name.assign(s.nextEntry + 1u, '.');
    ++s.nextEntry;
    if (matches(dot)) return dot;
  }
  const std::vector<DriveEntry>& entries = drive->List(dirs, HostFolderDrive::Listing::Kept);
  auto it = entries.begin() + std::min<size_t>(s.nextEntry - dots, entries.size());
  if (!s.after.empty() && s.nextEntry > dots) {
    // After the name found last, in the listing as it is now.
    it = std::upper_bound(entries.begin(), entries.end(), s.after,
                          [](const std::string& n, const DriveEntry& e) { return n < e.name; });
  }
  for (; it != entries.end(); ++it) {
    if (!matches(*it)) continue;
    s.nextEntry =
        static_cast<uint16_t>(std::min<size_t>(dots + (it - entries.begin()) + 1, kSearchDone - 1));
    return *it;
  }
  s.nextEntry = kSearchDone;
  return std::nullopt;
}

std::optional<std::string> DosDirectories::PlainName(const FcbName& pattern) {
  if (pattern[0] == '.' || pattern[0] == ' ') return std::nullopt;
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = static_cast<char>(pattern[i]);
    if (c == '?') return std::nullopt;
    if (i == 8 && pattern[8] != ' ') name += '.';
    if (c != ' ') name += c;
  }
  return name;
}

FcbName DosDirectories::FcbOfEntryName(const std::string& name) {
  if (name == "." || name == "..") {
    FcbName f;
    f.fill(' ');
    for (size_t i = 0; i < name.size(); ++i) f[i] = '.';
    return f;
  }
  return ToFcbName(name);
}

DosError DosDirectories::Rename(Regs& r) {
  PathResult from = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (from.error != DosError::None) return from.error;
  PathResult to = kernel_.Resolve(MakeFar(r.es, r.di), Wildcards::Refuse);
  if (to.error != DosError::None)
    return to.error == DosError::FileNotFound ? DosError::AccessDenied : to.error;
  if (from.path.drive != to.path.drive) return DosError::NotSameDevice;
  if (devices_.Find(from.path) >= 0 || devices_.Find(to.path) >= 0) return DosError::AccessDenied;
  HostFolderDrive* drive = kernel_.Drive(from.path.drive);
  auto fromDirs = from.path.Directory();
  auto toDirs = to.path.Directory();
  if (from.path.Name().empty()) return DosError::PathNotFound;
  if (!drive->HasDirectory(fromDirs)) return DosError::PathNotFound;
  auto entry = drive->Lookup(fromDirs, from.path.Name());
  if (!entry) return DosError::FileNotFound;
  if (!drive->HasDirectory(toDirs) || to.path.Name().empty()) return DosError::PathNotFound;
  if (drive->Lookup(toDirs, to.path.Name())) return DosError::AccessDenied;
  // A directory may get a new name but stays where it is.
  if (entry->isDirectory && fromDirs != toDirs) return DosError::AccessDenied;
  DosKernel::Guard g = kernel_.GuardWrite(from.path.drive, DosKernel::kAreaDirectory);
  if (g != DosKernel::Guard::Proceed) return kernel_.RefusedChange(g == DosKernel::Guard::Failed);
  if (drive->Move(fromDirs, entry->name, toDirs, to.path.Name()) != 0) {
    return DosError::AccessDenied;
  }
  drive->Rename(HostFolderDrive::Key(fromDirs, entry->name),
                HostFolderDrive::Key(toDirs, to.path.Name()));
  cpu_.Spend(kDiskAccessUs);
  return DosError::None;
}

}  // namespace pc
