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
//
// Dos is the component the board knows: it owns the interrupt entries, the
// one function table and a class for each service family, which all take
// the shared kernel (dos_kernel.h) by reference and each other only as
// listed here, lower ones first:
//   DosCountry, DosSystem   the kernel alone
//   DosTerminal             the kernel (keys, screen, Ctrl-C, line editor)
//   DosDevices              the terminal (CON)
//   DosFiles                the terminal, the devices
//   DosConsole              the terminal, the devices, the files
//   DosDirectories          the devices
//   DosFcb                  the devices, the directories
//   DosProcess              the terminal, the devices, the files (the
//                           root PSP's console, a child's handles)
// The kernel ends programs through Dos, which hands them to DosProcess.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>

#include "pc/board/machine.h"
#include "pc/dos/dos_console.h"
#include "pc/dos/dos_country.h"
#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_directories.h"
#include "pc/dos/dos_fcb.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/dos_system.h"
#include "pc/dos/dos_terminal.h"
#include "pc/dos/host_folder_drive.h"
#include "pc/dos/memory_arena.h"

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
  MemoryArena& Arena() { return process_.Arena(); }
  uint16_t CurrentPsp() const { return kernel_.CurrentPsp(); }
  FarPtr Dta() const { return kernel_.Dta(); }
  FarPtr InDosAddress() const { return kernel_.InDosAddress(); }
  FarPtr CriticalErrorAddress() const { return kernel_.CriticalErrorAddress(); }
  uint8_t InDos() const { return kernel_.InDos(); }

 private:
  // --- The interrupt 21h function table (dos_dispatch.cpp) ---
  template <auto handler>
  friend DosError Serve(Dos& dos, Regs& r);
  // The family that serves a row's handler (Dos itself for an unknown
  // function).
  template <class F>
  F& Family() {
    return std::get<F&>(std::tie(*this, country_, system_, terminal_, devices_, files_, console_,
                                 directories_, fcb_, process_));
  }
  using Function = DosFunction;
  using FunctionRows = DosFunctionRows;
  using FunctionTable = std::array<Function, 256>;
  // Every family's rows in one table; a number no family serves answers
  // "invalid function".
  static const FunctionTable& Functions();
  DosError UnknownFunction(Regs& r);

  // --- Interrupt entries ---
  void Int21(Cpu& cpu);
  void InstallVectors();

  void SetupListOfLists();

  // --- Program ends, which the process family serves ---
  [[noreturn]] void EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs = 0) override;

  Machine& machine_;
  Cpu& cpu_;
  Memory& mem_;
  DosKernel kernel_;
  DosCountry country_;
  DosSystem system_;
  DosTerminal terminal_;
  DosDevices devices_;
  DosFiles files_;
  DosConsole console_;
  DosDirectories directories_;
  DosFcb fcb_;
  DosProcess process_;
  std::array<CodeFn, 256> extensions_;
  std::set<uint8_t> reportedUnknown_;
};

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
