// The files family: handles and the open file table over host folders and
// character devices, the host files behind the table's entries, region
// locks, IOCTL, temporary files and file times. Needs the kernel, the
// terminal (CON's input status) and the devices.
//
// The open file table lives in guest memory; only this family knows what an
// entry stands for on the host.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_terminal.h"

namespace pc {

class DosFiles : DosFamily {
 public:
  using Device = DosDevice;
  // What an open file stands for on the host: a disk file or a device.
  struct HostFile {
    int fd = -1;
    int drive = 0;
    std::string key;  // path from the drive's root
    bool written = false;
    int device = -1;  // index among the devices
    // A create over an existing file writes a replacement, which takes the
    // old file's place at the last close unless a write to it fell short:
    // a full disk or a crash keeps the old file whole.
    struct Replacing {
      HostFolderDrive::Replacement file;
      std::vector<std::string> dirs;
      std::string name;
      uint8_t oldAttributes = 0;
      bool writeFailed = false;
    };
    std::optional<Replacing> replacing;
  };

  DosFiles(DosKernel& kernel, DosTerminal& terminal, DosDevices& devices);
  ~DosFiles();

  static DosFunctionRows Functions();

  // Every host file closed; a replacement never closed leaves the old file.
  void CloseHostFiles();
  // Standard input, output and error of `psp`: one open CON shared by three
  // handles, as boot leaves them.
  void OpenStandardConsole(uint16_t psp);

  const Device* DeviceOf(int openFile) const;
  HostFile* DiskFileOf(int openFile);
  // The open file table entry of a handle of the current PSP, or -1.
  int OpenFileOfHandle(uint16_t handle);
  // Reads and writes of an open file table entry, for handles and the
  // standard input and output of the character functions alike.
  DosError ReadOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done);
  DosError WriteOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done);
  // The last-write time of a host file, on the DOS clock.
  static void StampHostFile(int fd, uint16_t date, uint16_t time);
  // Closes every handle of a PSP. A PSP that shares its maker's open files
  // without counting them (a 26h copy) drops those and closes only the
  // files it opened itself.
  enum class SharedHandles { Release, Drop };
  void CloseAllOf(uint16_t psp, SharedHandles shared = SharedHandles::Release);
  // A child's handle table: its parent's inheritable handles, counted again.
  void InheritHandles(uint16_t parent, uint16_t child);

 private:
  int FreeOpenFile() const;
  int FreeHandleSlot();
  uint8_t* HandleTable(uint16_t psp, int& count);
  DosError Open(Regs& r, bool create, uint8_t createExclusive);
  DosError Close(uint16_t handle);
  void ReleaseOpenFile(int index);
  // The replacement of a file created over an old one takes its place, or
  // goes and leaves the old file and its attributes.
  void FinishReplacement(const HostFile& h, bool commit);
  DosError Duplicate(Regs& r, bool toGiven);
  DosError DiskReset(Regs& r);        // 0Dh
  DosError CreateFile(Regs& r);       // 3Ch
  DosError OpenExisting(Regs& r);     // 3Dh
  DosError CloseHandle(Regs& r);      // 3Eh
  DosError Read(Regs& r);             // 3Fh
  DosError Write(Regs& r);            // 40h
  DosError Seek(Regs& r);             // 42h
  DosError Ioctl(Regs& r);            // 44h
  DosError DriveIoctl(Regs& r);       // 44h with a drive in BL
  DosError DuplicateHandle(Regs& r);  // 45h
  DosError ForceDuplicate(Regs& r);   // 46h
  DosError FileTime(Regs& r);         // 57h
  DosError CreateTemporary(Regs& r);  // 5Ah
  DosError CreateNew(Regs& r);        // 5Bh
  DosError LockRegion(Regs& r);       // 5Ch
  DosError Commit(Regs& r);           // 68h

  DosTerminal& terminal_;
  DosDevices& devices_;
  std::array<HostFile, kOpenFiles> hostFiles_;
  // A region function 5Ch locked: the open file it was locked through and
  // the file it is in.
  struct Lock {
    int openFile;
    int drive;
    std::string key;
    uint32_t start, length;
  };
  std::vector<Lock> locks_;
};

}  // namespace pc
