// The directories family: making, removing and changing directories, the
// current directory, delete, attributes and rename by path, the DTA, and
// find first/next with the directory search the FCB search shares. Needs
// the kernel and the devices (a device's name is found in every directory).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"

namespace pc {

class DosDirectories : DosFamily {
 public:
  DosDirectories(DosKernel& kernel, DosDevices& devices) : DosFamily(kernel), devices_(devices) {}

  static DosFunctionRows Functions();

  // Where a directory search stands, between one call and the next: the
  // index of the next entry to look at ("." and ".." of a subdirectory
  // first), refined by the name found last where the caller keeps it (the
  // DTA does), so that entries made or removed meanwhile neither repeat nor
  // hide the others.
  struct SearchState {
    uint8_t drive = 0;  // 1 = A:
    FcbName pattern{};
    uint8_t attributes = 0;
    uint16_t nextEntry = 0;
    uint16_t slot = 0;  // the kernel's slot that remembers the directory
    uint16_t serial = 0;
    std::string after;  // the name found last; empty: by the index alone
  };
  static constexpr uint16_t kSearchDone = 0xFFFF;
  DosError StartSearch(int drive, const std::vector<std::string>& dirs, const FcbName& pattern,
                       uint8_t attributes, SearchState& search);
  std::optional<DriveEntry> NextMatch(SearchState& search);
  static FcbName FcbOfEntryName(const std::string& name);

 private:
  // The name a pattern without wildcards stands for ("NAME    EXT" -> "NAME.EXT").
  static std::optional<std::string> PlainName(const FcbName& pattern);
  DosError FillFind(FindData& find);
  DosError SetDta(Regs& r);               // 1Ah
  DosError GetDta(Regs& r);               // 2Fh
  DosError MakeDirectory(Regs& r);        // 39h
  DosError RemoveDirectory(Regs& r);      // 3Ah
  DosError ChangeDirectory(Regs& r);      // 3Bh
  DosError Delete(Regs& r);               // 41h
  DosError Attributes(Regs& r);           // 43h
  DosError GetCurrentDirectory(Regs& r);  // 47h
  DosError FindFirst(Regs& r);            // 4Eh
  DosError FindNext(Regs& r);             // 4Fh
  DosError Rename(Regs& r);               // 56h

  DosDevices& devices_;
};

}  // namespace pc
