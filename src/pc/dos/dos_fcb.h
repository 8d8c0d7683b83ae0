// The FCB family: the file control block calls 0Fh-17h, 21h-24h, 27h and
// 28h over the same drives, through the DTA, and parse file name (29h). An
// FCB names its file by drive, directory slot and name; the slot's
// directory lives here. Needs the kernel, the devices (an FCB may open one)
// and the directories (the search the FCB search shares).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_directories.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"

namespace pc {

class DosFcb : DosFamily {
 public:
  DosFcb(DosKernel& kernel, DosDevices& devices, DosDirectories& directories)
      : DosFamily(kernel), devices_(devices), directories_(directories) {}

  static DosFunctionRows Functions();
  // No FCB is open after a power-on.
  void PowerOn();

 private:
  using Device = DosDevice;
  static constexpr size_t kFcbFiles = 32;
  // The directory an opened FCB's file is in: the FCB names the slot and
  // its serial, so a slot used again meanwhile is seen to be another file's.
  struct FcbFile {
    int drive = -1;
    std::vector<std::string> dirs;
    uint16_t serial = 0;
  };
  struct FcbTarget {
    DosError error = DosError::None;
    int drive = 0;
    std::vector<std::string> dirs;
    FcbName name{};
    int device = -1;
  };
  enum class Direction { Read, Write, SetSize };
  struct FcbTransferResult {
    uint8_t code;
    uint16_t records;
  };
  FcbTarget FcbLocate(FarPtr fcb);
  void FcbFillOpened(FarPtr fcb, const FcbTarget& target, const DriveEntry* entry);
  uint8_t FcbFailed(DosError e);
  FcbTransferResult FcbTransfer(FarPtr fcb, uint32_t record, uint16_t count, Direction direction);
  DosError FcbSequential(Regs& r, Direction direction);
  DosError FcbRandom(Regs& r, Direction direction);
  DosError FcbBlock(Regs& r, Direction direction);
  DosError FcbSearchStep(Regs& r, FarPtr fcb, DosDirectories::SearchState& search);
  DosError FcbOpen(Regs& r);             // 0Fh
  DosError FcbClose(Regs& r);            // 10h
  DosError FcbSearchFirst(Regs& r);      // 11h
  DosError FcbSearchNext(Regs& r);       // 12h
  DosError FcbDelete(Regs& r);           // 13h
  DosError FcbSequentialRead(Regs& r);   // 14h
  DosError FcbSequentialWrite(Regs& r);  // 15h
  DosError FcbCreate(Regs& r);           // 16h
  DosError FcbRename(Regs& r);           // 17h
  DosError FcbRandomRead(Regs& r);       // 21h
  DosError FcbRandomWrite(Regs& r);      // 22h
  DosError FcbFileSize(Regs& r);         // 23h
  DosError FcbSetRandomRecord(Regs& r);  // 24h
  DosError FcbBlockRead(Regs& r);        // 27h
  DosError FcbBlockWrite(Regs& r);       // 28h
  DosError ParseFileName(Regs& r);       // 29h

  DosDevices& devices_;
  DosDirectories& directories_;
  std::array<FcbFile, kFcbFiles> fcbFiles_;
  size_t nextFcbFile_ = 0;
  uint16_t fcbSerial_ = 0;
};

}  // namespace pc
