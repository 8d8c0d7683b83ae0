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
#include "pc/dos/dos_country.h"
#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_path.h"
#include "pc/dos/dos_records.h"
#include "pc/dos/dos_system.h"
#include "pc/dos/dos_terminal.h"
#include "pc/dos/host_folder_drive.h"
#include "pc/dos/memory_arena.h"
#include "pc/dos/program.h"
#include "pc/dos/program_image.h"

namespace pc {

class Dos final : public Component, public DosConstants, private ProgramEnds {
 public:
  explicit Dos(Machine& machine);
  ~Dos() override;

  void PowerOn() override;

  // Runs the shell (config.shell) with an empty tail; "Bad or missing
  // Command Interpreter" and a halt when it cannot; MachineStop(0) when the
  // shell ends.
  [[noreturn]] void Boot();

  // A character device that open, close and IOCTL find by name.
  void AddCharacterDevice(std::string name, CharacterDeviceHooks hooks);
  // Code that answers interrupt 21h function `ah` in place of the kernel
  // (the network shell's E3h).
  void SetFunctionExtension(uint8_t ah, CodeFn handler);

  // --- For the board, tests and the front end ---
  HostFolderDrive* Drive(int index) const { return kernel_.Drive(index); }  // 0 = A:
  MemoryArena& Arena() { return arena_; }
  uint16_t CurrentPsp() const { return kernel_.CurrentPsp(); }
  FarPtr Dta() const { return kernel_.Dta(); }
  FarPtr InDosAddress() const { return kernel_.InDosAddress(); }
  FarPtr CriticalErrorAddress() const { return kernel_.CriticalErrorAddress(); }
  uint8_t InDos() const { return kernel_.InDos(); }
  // Where a DOS version keeps its InDOS and critical-error flags (offsets in
  // kSegment).
  static uint16_t InDosOffsetFor(uint8_t major, uint8_t minor);
  static uint16_t CriticalErrorOffsetFor(uint8_t major, uint8_t minor);

 private:
  using Device = DosDevice;
  // --- The interrupt 21h function table (dos_dispatch.cpp) ---
  template <auto handler>
  friend DosError Serve(Dos& dos, Regs& r);
  // The family that serves a row's handler.
  template <class F>
  F& Family();
  using Function = DosFunction;
  using FunctionRows = DosFunctionRows;
  using FunctionTable = std::array<Function, 256>;
  // Every family's rows in one table; a number no family serves answers
  // "invalid function".
  static const FunctionTable& Functions();
  static FunctionRows ConsoleFunctions();
  static FunctionRows DirectoryFunctions();
  static FunctionRows MemoryProcessFunctions();
  static FunctionRows FcbFunctions();
  DosError UnknownFunction(Regs& r);

  // --- Interrupt entries ---
  void Int20(Cpu& cpu);
  void Int21(Cpu& cpu);
  void Int23(Cpu& cpu);
  void Int24(Cpu& cpu);
  void Int27(Cpu& cpu);
  void Int29(Cpu& cpu);
  void InstallVectors();

  void SetupRootPsp();
  void SetupListOfLists();

  // --- Console functions (dos_console.cpp) ---
  // Standard input and output as the line editor reads and echoes them.
  class StandardLine : public LineStream {
   public:
    explicit StandardLine(Dos& dos) : dos_(dos) {}
    uint8_t Read(bool& atEnd) override { return dos_.ReadStandardInput(true, &atEnd); }
    void Echo(uint8_t ch) override { dos_.StandardOutput(ch); }
    bool HasExtendedKeys() override { return dos_.RedirectedFile(0) < 0; }
    bool EchoesLineFeed() override { return false; }

   private:
    Dos& dos_;
  };
  // The open file a standard handle leads to, or -1 for CON (or none).
  int RedirectedFile(uint16_t handle);
  uint8_t ReadStandardInput(bool checkBreak, bool* atEnd = nullptr);
  bool StandardInputReady();
  void StandardOutput(uint8_t ch);
  DosError WriteDeviceByte(const char* name, uint8_t value);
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
  [[noreturn]] void EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs = 0) override;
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
  // EXEC's steps: the file and what it needs, the environment, the child's
  // blocks, its PSP (which gives the command tail) and load module, the
  // parent's state kept, the child's first registers, its run, and the
  // return to the parent.
  struct ProgramFile {
    std::vector<uint8_t> bytes;
    std::string fullPath;
    std::string name;                     // as its memory block shows it
    std::optional<ProgramHeader> header;  // a built-in program
    const ProgramSpec* spec = nullptr;
    std::optional<ExeHeader> exe;
    uint32_t need = 0, more = 0;  // paragraphs
  };
  struct ChildBlocks {
    uint16_t psp = 0;
    uint16_t paragraphs = 0;
    uint16_t environment = 0;
  };
  struct ParentState {
    FarPtr dta;
    uint8_t inDos;         // InDOS inside the EXEC call
    uint8_t inDosOutside;  // InDOS at the caller's entry
    CallContext* context;
  };
  struct ProgramEnd;
  DosError ExecOverlay(Regs& r);  // AL 3
  DosError ReadProgramFile(Regs& r, std::vector<uint8_t>& file, std::string& fullPath);
  DosError SizeProgram(ProgramFile& program);
  DosError BuildEnvironment(const ExecParams& params, uint16_t parent, const std::string& fullPath,
                            std::vector<uint8_t>& env);
  DosError AllocateChild(Regs& r, const ProgramFile& program, const std::vector<uint8_t>& env,
                         uint16_t parent, ChildBlocks& child);
  DosError LoadImage(const ProgramFile& program, const ChildBlocks& child);
  void LogExec(const std::string& fullPath, std::string tail);
  void RegisterBuiltIn(const ProgramFile& program, const ChildBlocks& child);
  ParentState EnterChild(const Regs& r, uint16_t parent, uint16_t child);
  void SetChildRegisters(Regs& r, const ProgramFile& program, const ChildBlocks& child);
  ProgramEnd RunChild(const ProgramFile& program, const ChildBlocks& child,
                      const ParentState& kept);
  void ReturnToParent(Regs& r, const Regs& callerRegs, uint16_t child, const ProgramEnd& end,
                      const ParentState& kept);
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

  Machine& machine_;
  Cpu& cpu_;
  Memory& mem_;
  DosKernel kernel_;
  DosCountry country_;
  DosSystem system_;
  DosTerminal terminal_;
  DosDevices devices_;
  DosFiles files_;
  StandardLine standardLine_{*this};
  MemoryArena arena_;
  std::array<CodeFn, 256> extensions_;
  std::set<uint8_t> reportedUnknown_;
  std::array<FcbFile, kFcbFiles> fcbFiles_;
  size_t nextFcbFile_ = 0;
  uint16_t fcbSerial_ = 0;
  std::vector<ExecFrame> execFrames_;
};

template <>
inline Dos& Dos::Family<Dos>() {
  return *this;
}
template <>
inline DosCountry& Dos::Family<DosCountry>() {
  return country_;
}
template <>
inline DosSystem& Dos::Family<DosSystem>() {
  return system_;
}
template <>
inline DosFiles& Dos::Family<DosFiles>() {
  return files_;
}

// A family member that serves a row, whose type names its family.
template <class Member>
struct HandlerFamily;
template <class F>
struct HandlerFamily<DosError (F::*)(Regs&)> {
  using type = F;
};

// Binds a family's handler to a row of the function table.
template <auto handler>
DosError Serve(Dos& dos, Regs& r) {
  return (dos.Family<typename HandlerFamily<decltype(handler)>::type>().*handler)(r);
}

}  // namespace pc
