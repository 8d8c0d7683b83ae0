// The small run time every simulated program is built on, the kind of
// system library that DOS compilers linked into each program:
//
// - the heap inside the program's memory block (free total, largest block);
// - a chain of exit procedures, Halt with an exit code, run-time errors that
//   end the program through the exit procedures;
// - the vectors it takes over at start (00h, 02h, 1Bh, 23h, 24h, 34h-3Fh,
//   75h) with their previous values kept, put back at the end;
// - program parameters and environment;
// - thin calls of the DOS services a program uses, with DOS's own results.
//
// Its state lives at offset 0 of the program's data segment (RuntimeData),
// so it is swapped out with the image like everything else the program keeps.
//
// One class, defined a part per file: runtime.cpp (start, vectors, code),
// heap.cpp, exit_chain.cpp, parameters.cpp and dos_calls.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine/far_ptr.h"
#include "pc/machine/memory.h"
#include "pc/machine/processor.h"
#include "pc/machine/program_platform.h"
#include "pc/machine/records.h"

namespace pc {

// The vectors the run time takes over at start, in this order.
inline constexpr uint8_t kRuntimeVectors[] = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
inline constexpr size_t kRuntimeVectorCount = sizeof(kRuntimeVectors);

struct RuntimeData {
  Le16 prefixSeg;
  FarPtrField heapOrg;
  FarPtrField heapPtr;   // top of the heap
  FarPtrField heapEnd;   // end of the memory the heap may use
  FarPtrField freeList;  // free blocks below heapPtr
  FarPtrField exitProc;  // head of the exit procedure chain, nil when empty
  Le16 exitCode;
  FarPtrField errorAddr;  // where a run-time error happened, nil otherwise
  Le16 inOutRes;
  FarPtrField savedVectors[kRuntimeVectorCount];
  uint8_t pathBuffer[2][128];  // ASCIIZ paths handed to DOS
  uint8_t ioBuffer[256];       // console and small transfers
  uint8_t vectorsTaken;        // 1 once Start has taken the run-time vectors
};

// A free block of the heap: the free list runs through the blocks
// themselves in address order, so it travels with the image.
struct HeapFreeBlock {
  FarPtrField next;  // nil at the end of the list
  Le32 bytes;        // a multiple of kHeapGranule
};

inline constexpr uint16_t kHeapGranule = 8;

// Run-time error codes the run time raises itself.
enum class RunErrorCode : uint8_t {
  DivisionByZero = 200,
  InvalidPointer = 204,
};

// The result of a DOS call as DOS leaves it: AX and the carry flag.
struct DosResult {
  uint16_t ax = 0;
  bool carry = false;
  bool Ok() const { return !carry; }
  uint16_t Error() const { return carry ? ax : 0; }
};

// DOS error codes the run time answers itself, without asking DOS.
inline constexpr uint16_t kDosErrorPathNotFound = 3;

struct ProgramRun;

// What a program keeps to reach the PC again from its next entry: the
// processor (interrupts, port I/O, far calls) and memory, and through them its
// run time. The platform hands over its face for programs; the program never
// holds the machine itself.
class RuntimeLink {
 public:
  // Not explicit: where the platform holds a machine, it hands over a link.
  RuntimeLink(ProgramPlatform& platform) : platform_(&platform) {}
  explicit RuntimeLink(const ProgramRun& run);

  Processor& cpu() const { return platform_->cpu(); }
  Memory& memory() const { return platform_->memory(); }

 private:
  friend class Runtime;
  ProgramPlatform* platform_;
};

class Runtime {
 public:
  // The run time's own code: interrupt handlers at fixed offsets in the
  // first 256 bytes of the load module (PSP + 10h). The first 16 bytes are
  // left to the program's start address (where a .COM file's CS:IP lands).
  static constexpr uint16_t kCodeBytes = 0x100;
  static constexpr uint16_t kDivisionErrorEntry = 0x10;
  static constexpr uint16_t kCtrlCEntry = 0x18;
  static constexpr uint16_t kCriticalErrorEntry = 0x20;
  static constexpr uint16_t kCtrlBreakEntry = 0x28;
  static constexpr uint16_t kBareEntry = 0x30;

  // The run time of the program whose PSP is `psp`, with its data segment at
  // `dataSegment` (RuntimeData first, the program's own data from
  // ProgramDataOffset() on, `dataBytes` in all).
  Runtime(RuntimeLink link, uint16_t psp, uint16_t dataSegment, uint16_t dataBytes);

  // At program start: clears the data segment, sets DS, lays out the heap
  // from the top of the stack DOS set up (SS plus SP rounded up to a
  // paragraph) to the end of the memory block, takes over the run-time
  // vectors.
  void Start();

  RuntimeLink Link() const { return RuntimeLink(platform_); }
  Processor& cpu() { return platform_.cpu(); }
  Memory& memory() { return platform_.memory(); }
  uint16_t Psp() const { return psp_; }
  uint16_t DataSegment() const { return dataSegment_; }
  uint16_t DataBytes() const { return dataBytes_; }
  // First paragraph of the load module, where the run time's code lies.
  uint16_t LoadSegment() const { return static_cast<uint16_t>(psp_ + 0x10); }
  FarPtr CodeAt(uint16_t offset) const { return FarPtr{offset, LoadSegment()}; }
  static constexpr uint16_t ProgramDataOffset() { return (sizeof(RuntimeData) + 15) & ~15u; }
  // A record of the program's data segment, at `offset`.
  FarPtr DataAt(uint16_t offset) const { return FarPtr{offset, dataSegment_}; }
  RuntimeData& Data();

  // --- Parameters and environment ---
  int ParamCount();
  std::string ParamStr(int i);  // 0: the program's own path (DOS 3.0 and later)
  // The command tail as DOS passed it (PSP:80h), without the final CR.
  std::string CommandTail();
  std::string GetEnv(std::string_view name);  // case-insensitive name
  uint16_t EnvironmentSegment();              // PSP:2Ch
  uint8_t DosMajor();
  uint8_t DosMinor();

  // --- Heap ---
  // Blocks are rounded up to kHeapGranule bytes; pointers come normalised
  // (offset below 16).
  FarPtr GetMem(uint16_t bytes);  // nil when the heap cannot supply it (or for 0 bytes)
  // Gives a block back. A block that was never handed out, or is already
  // free, is run-time error 204.
  void FreeMem(FarPtr block, uint16_t bytes);
  uint32_t MemAvail();
  uint32_t MaxAvail();
  FarPtr HeapOrg();
  FarPtr HeapPtr();
  FarPtr HeapEnd();
  void SetHeapEnd(FarPtr end);

  // --- Ending ---
  FarPtr ExitProc();
  void SetExitProc(FarPtr proc);
  uint8_t ExitCode();
  // The error of the last failed operation that the run time saw (150 and
  // up for a critical error answered by its handler), then cleared.
  uint16_t IoResult();
  // Runs the exit procedures (each far-called through the chain, newest
  // first; each takes the head off before it runs and may set a new one),
  // puts the run-time vectors back, shows a pending run-time error and ends
  // through DOS 4Ch.
  [[noreturn]] void Halt(uint8_t exitCode);
  // "Runtime error N at SSSS:OOOO." on a line of its own, then Halt(N). The
  // address is the current CS:IP, shown relative to the load module as a
  // map file would list it.
  [[noreturn]] void RunError(uint8_t code);
  [[noreturn]] void RunError(uint8_t code, FarPtr at);
  // Terminate and stay resident (DOS 31h) keeping `paragraphs` from the PSP
  // on; the run-time vectors are put back first, the exit procedures do not
  // run.
  [[noreturn]] void Keep(uint8_t exitCode, uint16_t paragraphs);
  // Stops for good: the processor loops in place and only a restart or the
  // host ends it. Interrupts are still served, so Ctrl+Alt+Del reaches the
  // BIOS. The event log records "hang" and `why`, the only trace a stopped
  // machine leaves outside its screen.
  [[noreturn]] void Hang(std::string_view why);
  FarPtr SavedVector(uint8_t vector);
  // Puts the vectors taken at start back, once; later calls do nothing.
  void RestoreVectors();

  // --- Code ---
  // Registers simulated code of this program at `at`, which must lie inside
  // its memory block (outside the run time's own entries).
  void RegisterCode(FarPtr at, std::string name, ProgramCode code);
  // A line in the event log: what a test or a user checks and cannot see
  // on the screen.
  void Log(std::string_view line);

  // --- DOS calls (interrupt 21h) ---
  // Issues interrupt 21h with the registers as they stand and returns AX and
  // carry, for the functions without a wrapper of their own.
  DosResult Call();
  DosResult Create(std::string_view path, uint16_t attributes);     // 3Ch
  DosResult CreateNew(std::string_view path, uint16_t attributes);  // 5Bh
  DosResult Open(std::string_view path, uint8_t mode);              // 3Dh
  DosResult Close(uint16_t handle);                                 // 3Eh
  DosResult Read(uint16_t handle, FarPtr buffer, uint16_t count);   // 3Fh
  DosResult Write(uint16_t handle, FarPtr buffer, uint16_t count);  // 40h
  DosResult Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position = nullptr);
  DosResult Delete(std::string_view path);                              // 41h
  DosResult GetAttributes(std::string_view path);                       // 4300h, CX in ax
  DosResult SetAttributes(std::string_view path, uint16_t attributes);  // 4301h
  DosResult Rename(std::string_view from, std::string_view to);         // 56h
  DosResult FindFirst(std::string_view pattern, uint16_t attributes);   // 4Eh, into the DTA
  DosResult FindNext();                                                 // 4Fh
  FarPtr GetDta();                                                      // 2Fh
  void SetDta(FarPtr dta);                                              // 1Ah
  FarPtr GetVector(uint8_t n);                                          // 35h
  void SetVector(uint8_t n, FarPtr to);                                 // 25h
  uint8_t GetDrive();                                                   // 19h, 0 = A:
  void SetDrive(uint8_t drive);                                         // 0Eh
  DosResult MkDir(std::string_view path);                               // 39h
  DosResult RmDir(std::string_view path);                               // 3Ah
  DosResult ChDir(std::string_view path);                               // 3Bh
  // 47h: the current directory of `drive` (0 = default, 1 = A:) without
  // drive and leading backslash; empty on error.
  DosResult GetCurDir(uint8_t drive, std::string* dir);
  // 36h: free bytes on `drive` (0 = default), 0 with carry for a bad drive.
  DosResult DiskFree(uint8_t drive, uint32_t* freeBytes);
  DosResult AllocMem(uint16_t paragraphs);                    // 48h, segment in ax (largest in bx)
  DosResult FreeBlock(uint16_t segment);                      // 49h
  DosResult SetBlock(uint16_t segment, uint16_t paragraphs);  // 4Ah
  // 4B00h with the command tail `tail` (at most 126 characters, blank first
  // as DOS passes it) and the parent's environment.
  DosResult Exec(std::string_view path, std::string_view tail);
  uint16_t ChildExitCode();  // 4Dh: AH how it ended, AL the code
  // Text to standard output (handle 1) through DOS function 40h.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);

 private:
  FarPtr PutPath(int which, std::string_view path);
  DosResult PathCall(uint16_t ax, std::string_view path);
  // Read (3Fh) or write (40h) through a handle, DS:DX the buffer.
  DosResult HandleTransfer(uint16_t ax, uint16_t handle, FarPtr buffer, uint16_t count);
  void TakeVectors();
  FarPtr Normalise(Linear a) const {
    return FarPtr{static_cast<uint16_t>(a & 0xF), static_cast<uint16_t>(a >> 4)};
  }
  HeapFreeBlock& FreeAt(FarPtr p);
  FarPtr NextFree(FarPtr from, Linear after);
  [[noreturn]] void EndProgram(uint8_t exitCode);

  ProgramPlatform& platform_;
  uint16_t psp_;
  uint16_t dataSegment_;
  uint16_t dataBytes_;
};

}  // namespace pc
