// The memory and process family: the memory control block calls over the
// arena, EXEC (dos_exec.cpp) with the child's PSP, environment and load
// module, the ways a program ends (to its EXEC, or to a terminate address
// its own code set), the exit code, the current PSP, the PSPs a program
// makes itself (26h, 55h), the allocation strategy, the root PSP and the
// boot of the shell. Needs the kernel, the terminal (messages), the devices
// (a program is no device) and the files (the root PSP's console, a child's
// handles).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_terminal.h"
#include "pc/dos/memory_arena.h"
#include "pc/dos/program_image.h"
#include "pc/dos/program_registry.h"

namespace pc {

class DosProcess : DosFamily {
 public:
  DosProcess(DosKernel& kernel, DosTerminal& terminal, DosDevices& devices, DosFiles& files)
      : DosFamily(kernel),
        terminal_(terminal),
        devices_(devices),
        files_(files),
        arena_(kernel.memory(), kFirstMcbSegment) {}

  static DosFunctionRows Functions();
  MemoryArena& Arena() { return arena_; }

  // The root PSP, the owner of what boot allocates, current with its DTA:
  // the console on its standard handles and the boot environment, which
  // the shell's copy starts from.
  void SetupRootPsp();

  // Runs the shell (config.shell) with an empty tail; "Bad or missing
  // Command Interpreter" and a halt when it cannot; MachineStop(0) when the
  // shell ends.
  [[noreturn]] void Boot();
  // Ends the running program: back to its EXEC, or to the terminate address
  // its own code set.
  [[noreturn]] void EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs = 0);
  // A divide error or an invalid opcode reached DOS's own handler: the
  // message, a log line, and the program ends with kFaultExitCode.
  [[noreturn]] void EndFaultingProgram(Cpu& cpu, uint8_t vector);
  // The program-end interrupts: 20h ends, 23h (where DOS's own Ctrl-C
  // answer sits) ends with Ctrl-C, 27h stays resident with DX bytes.
  [[noreturn]] void Int20(Cpu& cpu);
  [[noreturn]] void Int23(Cpu& cpu);
  [[noreturn]] void Int27(Cpu& cpu);
  // The name a program's memory block shows.
  std::string ProgramName(uint16_t psp);

 private:
  // The run whose PSP is `psp` has no memory any more: its code and its
  // program instance go.
  void ReleaseRun(uint16_t psp);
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
    const ProgramSpec* programSpec = nullptr;
    ProgramRegistry* registry = nullptr;  // that knows the built-in program
    std::optional<ExeHeader> exe;
    uint32_t need = 0, more = 0;  // paragraphs
  };
  struct ChildBlocks {
    uint16_t psp = 0;
    uint16_t paragraphs = 0;
    uint16_t environment = 0;
    // Paragraphs from the PSP to the load module: right after the PSP, or
    // further up for a module loaded high.
    uint16_t loadOffset = 0x10;
    uint16_t LoadSegment() const { return static_cast<uint16_t>(psp + loadOffset); }
  };
  struct ParentState {
    FarPtr dta;
    uint8_t inDos;  // InDOS inside the EXEC call
    CallContext* context;
    // InDOS at the caller's entry: 0 for an EXEC from outside a DOS call.
    uint8_t InDosOutside() const { return context ? context->inDosAtEntry : uint8_t{0}; }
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
  void SetStartRegisters(Regs& r, const ChildBlocks& child, const ExeHeader* exe);
  DosError EndWithCode(Regs& r);  // 4Ch
  DosError ExitCode(Regs& r);     // 4Dh
  // What every PSP DOS builds starts with: INT 20h at its start, the end of
  // its memory, its parent, its handle table in itself, no previous PSP and
  // the far call into DOS at 50h.
  void StartPsp(uint16_t psp, uint16_t memoryEnd, uint16_t parent);
  void CopyPsp(uint16_t segment);
  DosError CreatePsp(Regs& r);       // 26h
  DosError CreateChildPsp(Regs& r);  // 55h
  DosError SetPsp(Regs& r);          // 50h
  DosError GetPsp(Regs& r);          // 51h, 62h
  DosError StrategyCall(Regs& r);    // 58h

  DosTerminal& terminal_;
  DosDevices& devices_;
  DosFiles& files_;
  MemoryArena arena_;
  std::vector<ExecFrame> execFrames_;
};

}  // namespace pc
