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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/board/machine.h"
#include "pc/machine/records.h"

namespace pc {

// The vectors the run time takes over at start, in this order.
inline constexpr uint8_t kRuntimeVectors[] = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34, 0x35,
                                              0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C,
                                              0x3D, 0x3E, 0x3F, 0x75};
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
};

// The result of a DOS call as DOS leaves it: AX and the carry flag.
struct DosResult {
  uint16_t ax = 0;
  bool carry = false;
  bool Ok() const { return !carry; }
  uint16_t Error() const { return carry ? ax : 0; }
};

class Runtime {
 public:
  // The run time of the program whose PSP is `psp`, with its data segment at
  // `dataSegment` (RuntimeData first, the program's own data from
  // ProgramDataOffset() on, `dataBytes` in all).
  Runtime(Machine& machine, uint16_t psp, uint16_t dataSegment, uint16_t dataBytes);

  // At program start: clears the data segment, sets DS, lays out the heap
  // from the top of the stack DOS set up to the end of the memory block,
  // takes over the run-time vectors.
  void Start();

  Machine& machine() { return machine_; }
  Cpu& cpu() { return machine_.cpu(); }
  Memory& memory() { return machine_.memory(); }
  uint16_t Psp() const { return psp_; }
  uint16_t DataSegment() const { return dataSegment_; }
  static constexpr uint16_t ProgramDataOffset() { return (sizeof(RuntimeData) + 15) & ~15u; }
  // A record of the program's data segment, at `offset`.
  FarPtr DataAt(uint16_t offset) const { return FarPtr{offset, dataSegment_}; }
  RuntimeData& Data();

  // --- Parameters and environment ---
  int ParamCount();
  std::string ParamStr(int i);  // 0: the program's own path (DOS 3.0 and later)
  std::string GetEnv(std::string_view name);
  uint8_t DosMajor();
  uint8_t DosMinor();

  // --- Heap ---
  FarPtr GetMem(uint16_t bytes);  // nil when the heap cannot supply it
  void FreeMem(FarPtr block, uint16_t bytes);
  uint32_t MemAvail();
  uint32_t MaxAvail();
  FarPtr HeapPtr();
  FarPtr HeapEnd();
  void SetHeapEnd(FarPtr end);

  // --- Ending ---
  FarPtr ExitProc();
  void SetExitProc(FarPtr proc);
  // Runs the exit procedures (each far-called through the chain, newest
  // first), puts the run-time vectors back and ends through DOS 4Ch.
  [[noreturn]] void Halt(uint8_t exitCode);
  // "Runtime error N at SSSS:OOOO." on the console, then Halt(N).
  [[noreturn]] void RunError(uint8_t code);
  FarPtr SavedVector(uint8_t vector);
  void RestoreVectors();

  // --- Code ---
  // Registers simulated code of this program at `at` (inside its image).
  void RegisterCode(FarPtr at, std::string name, CodeFn fn);

  // --- DOS calls (interrupt 21h) ---
  DosResult Create(std::string_view path, uint16_t attributes);  // 3Ch
  DosResult Open(std::string_view path, uint8_t mode);           // 3Dh
  DosResult Close(uint16_t handle);                              // 3Eh
  DosResult Read(uint16_t handle, FarPtr buffer, uint16_t count);   // 3Fh
  DosResult Write(uint16_t handle, FarPtr buffer, uint16_t count);  // 40h
  DosResult Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position = nullptr);
  DosResult Delete(std::string_view path);                           // 41h
  DosResult GetAttributes(std::string_view path);                    // 4300h, CX in ax
  DosResult SetAttributes(std::string_view path, uint16_t attributes);  // 4301h
  DosResult Rename(std::string_view from, std::string_view to);      // 56h
  DosResult FindFirst(std::string_view pattern, uint16_t attributes);  // 4Eh, into the DTA
  DosResult FindNext();                                               // 4Fh
  FarPtr GetDta();             // 2Fh
  void SetDta(FarPtr dta);     // 1Ah
  FarPtr GetVector(uint8_t n);            // 35h
  void SetVector(uint8_t n, FarPtr to);   // 25h
  // Text to standard output (handle 1) through DOS function 40h.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);

 private:
  FarPtr PutPath(int which, std::string_view path);
  DosResult Call();

  Machine& machine_;
  uint16_t psp_;
  uint16_t dataSegment_;
  uint16_t dataBytes_;
};

}  // namespace pc
