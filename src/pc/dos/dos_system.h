// The system family: drives and their layout (allocation information,
// drive parameter blocks, free space), date and time on the DOS clock, the
// version, the break and verify flags, vectors, InDOS and the list of
// lists, the extended error, DOS 2's OEM handler and the network query
// answered without a network shell. Needs only the kernel.
#pragma once

#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"

namespace pc {

class DosSystem : DosFamily {
 public:
  explicit DosSystem(DosKernel& kernel) : DosFamily(kernel) {}

  static DosFunctionRows Functions();

 private:
  int DriveOfDl(uint8_t dl) const;  // 0 the current drive, 1 A:; -1 for none
  void BuildDriveParameters(int drive);
  DosError SelectDrive(Regs& r);          // 0Eh
  DosError CurrentDrive(Regs& r);         // 19h
  DosError AllocationInfo(Regs& r);       // 1Bh, 1Ch
  DosError DriveParameters(Regs& r);      // 1Fh, 32h
  DosError SetOemHandler(Regs& r);        // F8h
  DosError SetVector(Regs& r);            // 25h
  DosError GetDate(Regs& r);              // 2Ah
  DosError SetDate(Regs& r);              // 2Bh
  DosError GetTime(Regs& r);              // 2Ch
  DosError SetTime(Regs& r);              // 2Dh
  DosError SetVerify(Regs& r);            // 2Eh
  DosError Version(Regs& r);              // 30h
  DosError BreakFlag(Regs& r);            // 33h
  DosError GetInDosAddress(Regs& r);      // 34h
  DosError GetVector(Regs& r);            // 35h
  DosError FreeSpace(Regs& r);            // 36h
  DosError SwitchCharacter(Regs& r);      // 37h
  DosError GetListOfLists(Regs& r);       // 52h
  DosError GetVerify(Regs& r);            // 54h
  DosError ExtendedError(Regs& r);        // 59h
  DosError NetworkWithoutShell(Regs& r);  // E3h
};

}  // namespace pc
