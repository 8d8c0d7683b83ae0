// The DOS kernel: interrupt 21h and its neighbours (20h, 22h-29h, 2Fh) over
// host-folder drives.
//
// Models what DOS programs of the period rely on, after the published DOS
// interrupt descriptions: memory control blocks, EXEC with PSP and
// environment, terminate and stay resident, handles and an open file table,
// find first/next in the DTA, the console functions (input through the BIOS
// keyboard service with interrupt 28h while waiting, output through
// interrupt 29h to the video BIOS), Ctrl-C checking through interrupt 23h,
// critical errors through interrupt 24h, character devices with IOCTL, the
// InDOS and critical-error flags where each DOS version keeps them, date,
// time and version.
//
// Everything a program can see lives in the kernel's segment low in memory
// (kSegment): its code entries, variables, flags, open file table, current
// directories and the boot stack. Host-side state is only what stands for
// the disk: open host files and the drives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pc/board/machine.h"
#include "pc/dos/dos_path.h"
#include "pc/dos/dos_records.h"
#include "pc/dos/host_folder_drive.h"
#include "pc/dos/memory_arena.h"
#include "pc/dos/program.h"
#include "pc/dos/program_image.h"

namespace pc {

// What a character device answers (the expanded-memory driver publishes
// EMMXXXX0 with it).
struct CharacterDeviceHooks {
  uint16_t deviceInfo = 0x80C0;  // IOCTL 4400h; bit 7: character device
  bool outputReady = true;       // IOCTL 4407h
  bool remote = false;           // IOCTL 440Ah bit 15: reached over a network
};

// How a program ended, as function 4Dh reports it in AH.
enum class EndKind : uint8_t { Normal = 0, CtrlC = 1, CriticalError = 2, StayResident = 3 };

class Dos : public Component {
 public:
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

  explicit Dos(Machine& machine);
  ~Dos() override;

  void PowerOn() override;

  // Runs the shell (config.shell) with an empty tail; "Bad or missing
  // Command Interpreter" and a halt when it cannot; MachineStop(0) when the
  // shell ends.
  [[noreturn]] void Boot();

  // A character device that open, close and IOCTL find by name, and a walk
  // of the driver chain from NUL; a new name takes one of a few header slots
  // (std::length_error when they are full).
  void AddCharacterDevice(std::string name, CharacterDeviceHooks hooks);
  // Code that answers interrupt 21h function `ah` in place of the kernel
  // (the network shell's E3h).
  void SetFunctionExtension(uint8_t ah, CodeFn handler);

  // --- For the board, tests and the front end ---
  HostFolderDrive* Drive(int index) const;  // 0 = A:
  MemoryArena& Arena() { return arena_; }
  uint16_t CurrentPsp() const;
  FarPtr Dta() const;
  FarPtr InDosAddress() const { return MakeFar(kSegment, inDosOffset_); }
  FarPtr CriticalErrorAddress() const { return MakeFar(kSegment, criticalOffset_); }
  uint8_t InDos() const;
  // Where a DOS version keeps its InDOS and critical-error flags (offsets in
  // kSegment).
  static uint16_t InDosOffsetFor(uint8_t major, uint8_t minor);
  static uint16_t CriticalErrorOffsetFor(uint8_t major, uint8_t minor);

 private:
  struct Device {
    std::string name;
    CharacterDeviceHooks hooks;
    enum class Kind { Console, Null, Clock, SerialPort, PrinterPort, Custom } kind;
    uint8_t port = 0;     // COM or LPT number less one
    uint16_t header = 0;  // its driver's header in kSegment; 0 for none
  };
  // What an open file stands for on the host. The open file table lives in
  // guest memory, so only this says whether an entry is a disk file or a
  // device.
  struct HostFile {
    int fd = -1;
    int drive = 0;
    std::string key;  // path from the drive's root
    bool written = false;
    int device = -1;  // index in devices_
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
  // The registers at the entry of the interrupt 21h call being served.
  struct CallContext {
    Regs entry;
    uint8_t inDosAtEntry;
  };
  enum class Guard { Proceed, Ignored, Failed };
  // Thrown by the Ctrl-C check when interrupt 23h returned without asking for
  // the program's end: DOS then starts the interrupted call again.
  struct RestartCall {};

  // --- The interrupt 21h function table (dos_dispatch.cpp) ---
  // A handler unpacks the registers, calls what does the work and leaves its
  // answer in registers; the dispatcher reports the error it returns.
  using Handler = DosError (Dos::*)(Regs& r);
  // Whether the result reaches the caller as carry and AX (and the extended
  // error), or the function answers in registers alone and leaves carry as
  // the caller had it.
  enum class Reports : uint8_t { CarryAndAx, RegistersOnly };
  // A few calls leave InDOS alone: DOS serves them before it switches stacks.
  enum class InDosCount : uint8_t { Counted, Untouched };
  // With break checking on, DOS looks for Ctrl-C before a call; the character
  // functions look as they read and write, and ending a program does not.
  enum class BreakCheck : uint8_t { Before, Skipped };
  struct Function {
    uint8_t ah = 0;
    Handler serve = nullptr;
    Reports reports = Reports::CarryAndAx;
    InDosCount inDos = InDosCount::Counted;
    BreakCheck breakCheck = BreakCheck::Before;
  };
  using FunctionRows = std::span<const Function>;
  using FunctionTable = std::array<Function, 256>;
  // Every family's rows in one table; a number no family serves answers
  // "invalid function".
  static const FunctionTable& Functions();
  static FunctionRows ConsoleFunctions();
  static FunctionRows FileFunctions();
  static FunctionRows DirectoryFunctions();
  static FunctionRows MemoryProcessFunctions();
  static FunctionRows SystemFunctions();
  static FunctionRows FcbFunctions();
  static FunctionRows CountryFunctions();
  DosError UnknownFunction(Regs& r);

  // --- Interrupt entries ---
  void Int20(Cpu& cpu);
  void Int21(Cpu& cpu);
  void Int23(Cpu& cpu);
  void Int24(Cpu& cpu);
  void Int27(Cpu& cpu);
  void Int29(Cpu& cpu);
  void InstallVectors();

  // --- Kernel state in memory ---
  DosVariables& Vars();
  uint8_t& InDosFlag();
  uint8_t& CriticalFlag();
  Psp& PspAt(uint16_t segment);
  OpenFileEntry& OpenFile(int index);
  CurrentDirectory& Cds(int drive);
  std::vector<std::string> CurrentDirectoryOf(int drive);
  bool DosAtLeast(uint8_t major, uint8_t minor) const;
  void SetupRootPsp();
  void SetupListOfLists();

  // --- Console (dos_console.cpp) ---
  bool KeyAvailable(uint16_t* key = nullptr);
  uint16_t ReadKeyNow();
  uint16_t WaitKey();
  uint8_t ReadConsoleChar(bool checkBreak);
  void ConsoleOut(uint8_t ch);
  void ConsoleOut(std::string_view text);
  void CheckBreak();
  [[noreturn]] void CtrlC();
  // Where a line comes from: a read of CON itself, or function 0Ah, which
  // reads standard input and echoes to standard output.
  enum class LineSource { Console, StandardInput };
  void BufferedInput(FarPtr buffer, LineSource source);
  // The open file a standard handle leads to, or -1 for CON (or none).
  int RedirectedFile(uint16_t handle);
  uint8_t ReadStandardInput(bool checkBreak, bool* atEnd = nullptr);
  bool StandardInputReady();
  void StandardOutput(uint8_t ch);
  DosError WriteDeviceByte(const char* name, uint8_t value);
  uint16_t ReadConsoleHandle(FarPtr buffer, uint16_t count);
  DosError ReadCharEcho(Regs& r);     // 01h
  DosError WriteChar(Regs& r);        // 02h
  DosError AuxInput(Regs& r);         // 03h
  DosError AuxOutput(Regs& r);        // 04h
  DosError PrinterOutput(Regs& r);    // 05h
  DosError DirectConsole(Regs& r);    // 06h
  DosError ReadCharRaw(Regs& r);      // 07h
  DosError ReadCharChecked(Regs& r);  // 08h
  DosError WriteString(Regs& r);      // 09h
  DosError ReadLine(Regs& r);         // 0Ah
  DosError InputStatus(Regs& r);      // 0Bh
  DosError FlushAndRead(Regs& r);     // 0Ch

  // --- Files and handles (dos_files.cpp) ---
  static constexpr uint8_t kAreaDirectory = 2;
  static constexpr uint8_t kAreaData = 3;
  PathResult Resolve(FarPtr text, Wildcards wildcards);
  HostFolderDrive* DriveOrNull(int index) const { return Drive(index); }
  int FindDevice(const DosPath& path) const;
  const Device* DeviceOf(int openFile) const;
  HostFile* DiskFileOf(int openFile);
  DosError PortWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done);
  uint16_t PortRead(const Device& d, FarPtr buffer, uint16_t count);
  // A transfer to or from a character device, as a handle's read and write
  // make it.
  uint16_t DeviceRead(const Device& d, FarPtr buffer, uint16_t count);
  DosError DeviceWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done);
  int DeviceNamed(std::string_view name) const;
  // Reads and writes of an open file table entry, for handles and the
  // standard input and output of the character functions alike.
  DosError ReadOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done);
  DosError WriteOpenFile(int index, FarPtr buffer, uint16_t count, uint16_t& done);
  // The last-write time of a host file, on the DOS clock.
  static void StampHostFile(int fd, uint16_t date, uint16_t time);
  int FreeOpenFile() const;
  int FreeHandleSlot();
  uint8_t* HandleTable(uint16_t psp, int& count);
  int OpenFileOfHandle(uint16_t handle);
  Guard GuardWrite(int drive, uint8_t area);
  static DosError RefusedChange(bool failed);
  DosError Open(Regs& r, bool create, uint8_t createExclusive);
  DosError Close(uint16_t handle);
  void ReleaseOpenFile(int index);
  // The replacement of a file created over an old one takes its place, or
  // goes and leaves the old file and its attributes.
  void FinishReplacement(const HostFile& h, bool commit);
  DosError Duplicate(Regs& r, bool toGiven);
  void SpendDisk(int openFile, uint32_t position, uint32_t bytes);
  // Closes every handle of a PSP. A PSP that shares its maker's open files
  // without counting them (a 26h copy) drops those and closes only the
  // files it opened itself.
  enum class SharedHandles { Release, Drop };
  void CloseAllOf(uint16_t psp, SharedHandles shared = SharedHandles::Release);
  void CloseHostFiles();
  void InheritHandles(uint16_t parent, uint16_t child);
  // The error codes interrupt 24h gets in DI.
  static constexpr uint8_t kWriteProtect = 0x00;
  static constexpr uint8_t kDeviceNotReady = 0x02;
  static constexpr uint8_t kPrinterOutOfPaper = 0x09;
  // Calls interrupt 24h as DOS does (AH how and where, AL the drive, DI the
  // code, BP:SI the device header at `header` in the kernel's segment) and
  // gives its answer: 0 ignore, 1 retry, 3 fail; abort ends the program.
  uint8_t CriticalError(uint8_t drive, uint8_t flags, uint8_t errorCode, uint16_t header);
  uint8_t DeviceCriticalError(const Device& d, uint8_t errorCode);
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

  // --- Directories and search (dos_directories.cpp) ---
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
  // The name a pattern without wildcards stands for ("NAME    EXT" -> "NAME.EXT").
  static std::optional<std::string> PlainName(const FcbName& pattern);
  static FcbName FcbOfEntryName(const std::string& name);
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

  // --- File control blocks (dos_fcb.cpp) ---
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
  DosError FcbSearchStep(Regs& r, FarPtr fcb, SearchState& search);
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

  // --- Memory and processes (dos_memory_process.cpp, dos_exec.cpp) ---
  // The run whose PSP is `psp` has no memory any more: its code and its
  // program instance go.
  void ReleaseRun(uint16_t psp);
  [[noreturn]] void EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs = 0);
  // An EXEC whose program is running, innermost last: the child's PSP,
  // whether it is machine code, and InDOS as the program saw it at its start.
  struct ExecFrame {
    uint16_t psp;
    bool machineCode;
    uint8_t inDos;
  };
  // A machine-code program's run: it goes on at the terminate address when
  // an end leads there rather than back to the EXEC.
  void RunMachineProgram();
  // The end of a program whose terminate address (the int 22h vector as it
  // stands) is not the EXEC's return: a debugger running its debuggee in
  // its own run. The EXEC frame stays; control goes to that address.
  [[noreturn]] void EndToTerminateAddress(const ExecFrame& frame, uint8_t code, EndKind kind);
  // Whether `psp` is one the running program made itself (26h, 55h) in its
  // own memory, rather than a run's; what such a PSP leaves when it ends.
  bool MadeByProgram(uint16_t psp, uint16_t runningPsp);
  void ReleaseMadePsp(uint16_t psp, uint16_t runningPsp);
  // A divide error or an invalid opcode reached DOS's own handler: the
  // message, a log line, and the program ends with kFaultExitCode.
  [[noreturn]] void EndFaultingProgram(Cpu& cpu, uint8_t vector);
  std::string ProgramName(uint16_t psp);
  DosError Terminate(Regs& r);     // 00h
  DosError StayResident(Regs& r);  // 31h
  DosError Allocate(Regs& r);      // 48h
  DosError FreeBlock(Regs& r);     // 49h
  DosError ResizeBlock(Regs& r);   // 4Ah
  DosError Exec(Regs& r);          // 4Bh
  // EXEC's parts: the file, an overlay's load, the fix-ups, the PSP (it
  // returns the command tail) and a real program's first registers.
  DosError ReadProgramFile(Regs& r, std::vector<uint8_t>& file, std::string& fullPath);
  DosError LoadOverlay(Regs& r, std::span<const uint8_t> file);
  DosError Relocate(const ExeHeader& exe, uint16_t loadSegment, uint16_t factor, Linear end);
  std::string BuildPsp(uint16_t psp, uint16_t paragraphs, uint16_t parent, uint16_t envSeg,
                       const ExecParams& params);
  void SetStartRegisters(Regs& r, uint16_t psp, uint16_t paragraphs, const ExeHeader* exe);
  DosError EndWithCode(Regs& r);  // 4Ch
  DosError ExitCode(Regs& r);     // 4Dh
  void CopyPsp(uint16_t segment);
  DosError CreatePsp(Regs& r);       // 26h
  DosError CreateChildPsp(Regs& r);  // 55h
  DosError SetPsp(Regs& r);          // 50h
  DosError GetPsp(Regs& r);          // 51h, 62h
  DosError StrategyCall(Regs& r);    // 58h

  // --- Device drivers (dos_device_drivers.cpp) ---
  // Lays out the headers of the character devices and the disks' block
  // device, chained from NUL, and registers their driver routines.
  void SetupDeviceDrivers();
  void FillDeviceHeader(uint16_t at, size_t device);
  void ChainAddedDevice(size_t device);
  FarPtr DeviceHeaderOf(const Device& d) const;
  void ServeDeviceRequest(size_t device);
  uint16_t DriverTransfer(const Device& d, DeviceRequest& rq);
  uint16_t DriverOutputStatus(const Device& d);
  // Interrupt 17h function `function` for the printer port; AH as it answers.
  uint8_t PrinterCall(uint8_t function, uint8_t port, uint8_t value);

  // --- Time and system (dos_system.cpp) ---
  int64_t ClockMicros() const;
  void SetClockMicros(int64_t micros);
  // CLOCK$'s transfers: bytes read; whether a write set the clock.
  uint16_t ClockDeviceRead(FarPtr buffer, uint16_t count);
  bool ClockDeviceWrite(FarPtr buffer, uint16_t count);
  void DateOf(int64_t micros, int& year, unsigned& month, unsigned& day, unsigned& weekday) const;
  void PackedNow(uint16_t& date, uint16_t& time) const;
  DosError SelectDrive(Regs& r);    // 0Eh
  DosError CurrentDrive(Regs& r);   // 19h
  int DriveOfDl(uint8_t dl) const;  // 0 the current drive, 1 A:; -1 for none
  void BuildDriveParameters(int drive);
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

  // --- Country information (dos_country.cpp) ---
  void InstallCountryTables();
  void CopyToGuest(FarPtr to, std::span<const uint8_t> bytes);
  DosError CountryInformation(Regs& r);          // 38h
  DosError ExtendedCountryInformation(Regs& r);  // 65h
  DosError CodePage(Regs& r);                    // 66h

  Machine& machine_;
  Cpu& cpu_;
  Memory& mem_;
  MemoryArena arena_;
  std::array<std::unique_ptr<HostFolderDrive>, 26> drives_;
  std::vector<Device> devices_;
  size_t builtinDevices_ = 0;  // devices_ from here on were added by drivers
  bool driversLaidOut_ = false;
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
  std::array<CodeFn, 256> extensions_;
  std::set<uint8_t> reportedUnknown_;
  std::array<FcbFile, kFcbFiles> fcbFiles_;
  size_t nextFcbFile_ = 0;
  uint16_t fcbSerial_ = 0;
  CallContext* context_ = nullptr;
  std::vector<ExecFrame> execFrames_;
  Micros lastDiskEndUs_ = 0;
  int lastDiskFile_ = -1;
  uint32_t lastDiskPosition_ = 0;
  uint16_t inDosOffset_;
  uint16_t criticalOffset_;
};

}  // namespace pc
