// What every DOS service family shares: the machine's parts, the kernel's
// variables in guest memory (current PSP and DTA, InDOS and the
// critical-error flag, the open file table, the current directories), the
// drives, the interrupt 21h call being served, and the steps calls of
// several families take alike: resolving a path, guarding a write with the
// critical-error handler, spending disk time and reading the DOS clock.
//
// The families take the kernel by reference and know each other only where
// their header says so. Ending a program belongs to the process family; the
// kernel reaches it through `ProgramEnds`, so a critical error's abort needs
// no family above it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pc/board/machine.h"
#include "pc/dos/dos_path.h"
#include "pc/dos/dos_records.h"
#include "pc/dos/host_folder_drive.h"

namespace pc {

// The kernel's segment, its limits and its disk timing, as the board, the
// tests and every family name them.
struct DosConstants {
  // The exit code of a program ended by a processor fault.
  static constexpr uint8_t kFaultExitCode = 0xFF;
  // The kernel's segment and its layout.
  static constexpr uint16_t kSegment = 0x0070;
  static constexpr uint16_t kFirstMcbSegment = 0x0280;
  static constexpr uint16_t kMemoryEndSegment = 0xA000;  // 640 KB
  static constexpr uint16_t kRootPspSegment = 0x01B0;    // the owner of what boot allocates
  static constexpr uint16_t kBootStackTop = 0x2000;      // offset in kSegment
  static constexpr int kOpenFiles = 40;
  static constexpr size_t kMaxPathBytes = 127;  // without the terminating zero
  static constexpr int kSearchSlotCount = 16;
  // Disk timing: an access (seek and rotation) and a transfer rate, as a
  // hard disk of the late 1980s gives them.
  static constexpr Micros kDiskAccessUs = 18000;
  static constexpr Micros kDiskBytesPerSecond = 500 * 1024;
};

// How a program ended, as function 4Dh reports it in AH.
enum class EndKind : uint8_t { Normal = 0, CtrlC = 1, CriticalError = 2, StayResident = 3 };

// Ends the running program; it does not return (control goes back to the
// EXEC that started the program, or to its terminate address).
class ProgramEnds {
 public:
  [[noreturn]] virtual void EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs = 0) = 0;

 protected:
  ~ProgramEnds() = default;
};

// The registers at the entry of the interrupt 21h call being served.
struct CallContext {
  Regs entry;
  uint8_t inDosAtEntry;
};

// Thrown by the Ctrl-C check when interrupt 23h returned without asking for
// the program's end: DOS then starts the interrupted call again.
struct RestartCall {};

class DosKernel : public DosConstants {
 public:
  DosKernel(Machine& machine, ProgramEnds& ends);

  // Forgets the call being served and where the disk's head is.
  void PowerOn();

  Machine& machine() { return machine_; }
  Cpu& cpu() { return cpu_; }
  Memory& memory() { return mem_; }

  // --- The kernel's state in memory ---
  HostFolderDrive* Drive(int index) const;  // 0 = A:
  DosVariables& Vars();
  uint8_t& InDosFlag();
  uint8_t& CriticalFlag();
  uint8_t InDos() const;
  FarPtr InDosAddress() const { return MakeFar(kSegment, inDosOffset_); }
  FarPtr CriticalErrorAddress() const { return MakeFar(kSegment, criticalOffset_); }
  // Where a DOS version keeps its InDOS and critical-error flags (offsets in
  // kSegment).
  static uint16_t InDosOffsetFor(uint8_t major, uint8_t minor);
  static uint16_t CriticalErrorOffsetFor(uint8_t major, uint8_t minor);
  Psp& PspAt(uint16_t segment);
  OpenFileEntry& OpenFile(int index);
  CurrentDirectory& Cds(int drive);
  std::vector<std::string> CurrentDirectoryOf(int drive);
  uint16_t CurrentPsp() const;
  FarPtr Dta() const;
  bool DosAtLeast(uint8_t major, uint8_t minor) const;

  // The interrupt 21h call being served; null outside one.
  CallContext* Context() const { return context_; }
  void SetContext(CallContext* context) { context_ = context; }

  [[noreturn]] void EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs = 0) {
    ends_.EndProgram(code, kind, keepParagraphs);
    // An end unwinds to its EXEC and never comes back through the interface.
    std::abort();
  }

  // --- Steps the families share ---
  // A path a program gave at `text`, resolved against its drive's current
  // directory; too long or on a drive that is not there: path not found.
  PathResult Resolve(FarPtr text, Wildcards wildcards);

  // Where a critical error happened: the disk area in AH bits 1-2.
  static constexpr uint8_t kAreaDirectory = 2;
  static constexpr uint8_t kAreaData = 3;
  // The error codes interrupt 24h gets in DI.
  static constexpr uint8_t kWriteProtect = 0x00;
  static constexpr uint8_t kDeviceNotReady = 0x02;
  static constexpr uint8_t kPrinterOutOfPaper = 0x09;
  // Calls interrupt 24h as DOS does (AH how and where, AL the drive, DI the
  // code, BP:SI the device header at `header` in the kernel's segment) and
  // gives its answer: 0 ignore, 1 retry, 3 fail; abort ends the program.
  uint8_t CriticalError(uint8_t drive, uint8_t flags, uint8_t errorCode, uint16_t header);
  // A change to a write-protected drive asks the critical-error handler,
  // retrying as long as it says so.
  enum class Guard { Proceed, Ignored, Failed };
  Guard GuardWrite(int drive, uint8_t area);
  static DosError RefusedChange(bool failed);

  // Spends the disk's time for `bytes` at `position` of `openFile` (a
  // negative number for what is not an open file): an access unless the
  // transfer goes on where the last one ended.
  void SpendDisk(int openFile, uint32_t position, uint32_t bytes);
  // The next transfer pays an access whatever it reads.
  void ForgetDiskPosition() { lastDiskFile_ = -1; }

  // --- The DOS clock: microseconds since 1980-01-01 ---
  int64_t ClockMicros() const;
  void SetClockMicros(int64_t micros);
  void DateOf(int64_t micros, int& year, unsigned& month, unsigned& day, unsigned& weekday) const;
  void PackedNow(uint16_t& date, uint16_t& time) const;

 private:
  Machine& machine_;
  Cpu& cpu_;
  Memory& mem_;
  ProgramEnds& ends_;
  std::array<std::unique_ptr<HostFolderDrive>, 26> drives_;
  CallContext* context_ = nullptr;
  int lastDiskFile_ = -1;
  uint32_t lastDiskPosition_ = 0;
  uint16_t inDosOffset_;
  uint16_t criticalOffset_;
};

// What every family holds: the kernel, and the machine's parts it uses most.
class DosFamily : public DosConstants {
 protected:
  explicit DosFamily(DosKernel& kernel)
      : kernel_(kernel), machine_(kernel.machine()), cpu_(kernel.cpu()), mem_(kernel.memory()) {}

  DosKernel& kernel_;
  Machine& machine_;
  Cpu& cpu_;
  Memory& mem_;
};

}  // namespace pc
