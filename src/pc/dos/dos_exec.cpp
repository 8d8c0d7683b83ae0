// EXEC, program end, terminate and stay resident, and the boot of the shell.
//
// A program's run is a host call nested inside the EXEC that started it: the
// program's end (4Ch, 00h, int 20h, 31h, int 27h, Ctrl-C, a critical-error
// abort) unwinds the host stack with a private exception back to that EXEC,
// which puts the parent's stack, PSP and vectors back, as DOS does from the
// values it kept in the PSPs. An end whose terminate address (the int 22h
// vector) a machine-code program has pointed at its own code goes there
// instead, inside the same run: DOS 2's DEBUG runs its debuggee so.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "pc/dos/dos_layout.h"
#include "pc/dos/dos_process.h"
#include "pc/dos/program_image.h"
#include "pc/machine/errors.h"

namespace pc {

using namespace dos_layout;

// Unwinds a program's run to its EXEC with how it ended.
struct DosProcess::ProgramEnd {
  uint16_t psp;
  uint8_t code;
  EndKind kind;
  uint16_t keepParagraphs;
};

namespace {

// Unwinds a program's run to its EXEC, which goes on with these registers
// at the terminate address.
struct TerminateAddress {
  Regs regs;
};

constexpr size_t kMaxProgramFileBytes = 640 * 1024;
constexpr size_t kMaxEnvironmentBytes = 32 * 1024;

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

void DosProcess::EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs) {
  // A machine-code program that pointed the terminate address at its own
  // code gets its own PSP's end (or one it made) there. An end with another
  // PSP current, its parent after such an end, is the run's own end.
  if (!execFrames_.empty() && execFrames_.back().machineCode &&
      mem_.Vector(0x22) != MakeFar(kSegment, kInt22)) {
    const ExecFrame& frame = execFrames_.back();
    uint16_t ended = kernel_.CurrentPsp();
    if (ended == frame.psp || MadeByProgram(ended, frame.psp)) {
      EndToTerminateAddress(frame, code, kind);
    }
  }
  throw ProgramEnd{kernel_.CurrentPsp(), code, kind, keepParagraphs};
}

void DosProcess::EndFaultingProgram(Cpu& cpu, uint8_t vector) {
  // The processor pushed the address of the failing instruction.
  Linear frame = cpu.CurrentFrame();
  FarPtr at{mem_.Read16(frame), mem_.Read16(frame + 2)};
  std::string what = vector == 0x00 ? "Divide overflow" : "Invalid opcode at " + at.ToString();
  machine_.log().Log(std::string(vector == 0x00 ? "divide overflow at " : "invalid opcode at ") +
                     at.ToString() + " in " + ProgramName(kernel_.CurrentPsp()));
  terminal_.ConsoleOut("\r\n" + what + "\r\n");
  EndProgram(kFaultExitCode, EndKind::Normal);
}

void DosProcess::EndToTerminateAddress(const ExecFrame& frame, uint8_t code, EndKind kind) {
  FarPtr target = mem_.Vector(0x22);
  uint16_t ended = kernel_.CurrentPsp();
  machine_.log().Log("end " + ProgramName(frame.psp) + " " + std::to_string(code) + " at " +
                     target.ToString());
  const Psp& p = kernel_.PspAt(ended);
  uint16_t parent = p.parentPsp;
  if (ended == frame.psp) {
    // The run's own PSP: its memory, files, vectors and EXEC frame stay, for
    // its program goes on; the parent becomes current, as after any end.
    kernel_.Vars().currentPsp = parent;
  } else {
    // A PSP the program made goes, and the vectors it kept come back.
    bool parentIsPsp = parent != ended && kernel_.PspAt(parent).int20[0] == 0xCD;
    mem_.SetVector(0x22, p.terminateVector);
    mem_.SetVector(0x23, p.breakVector);
    mem_.SetVector(0x24, p.criticalVector);
    if (kind != EndKind::StayResident) ReleaseMadePsp(ended, frame.psp);
    kernel_.Vars().currentPsp = parentIsPsp ? parent : frame.psp;
  }
  kernel_.Vars().exitCode = static_cast<uint16_t>(code | (static_cast<uint16_t>(kind) << 8));
  kernel_.InDosFlag() = frame.inDos;
  kernel_.CriticalFlag() = 0;
  Regs regs = cpu_.r;
  regs.cs = target.segment;
  regs.ip = target.offset;
  regs.Set(Flag::Interrupt, true);
  throw TerminateAddress{regs};
}

bool DosProcess::MadeByProgram(uint16_t psp, uint16_t runningPsp) {
  if (psp == kRootPspSegment) return false;
  for (const ExecFrame& f : execFrames_) {
    if (f.psp == psp) return false;
  }
  uint16_t owner = arena_.OwnerOf(psp);
  return owner == runningPsp || owner == psp;
}

void DosProcess::ReleaseMadePsp(uint16_t psp, uint16_t runningPsp) {
  // A child PSP (55h) counted the handles it inherited; a copy (26h) shares
  // its maker's and owns only what it opened.
  files_.CloseAllOf(psp, kernel_.PspAt(psp).parentPsp == runningPsp
                             ? DosFiles::SharedHandles::Release
                             : DosFiles::SharedHandles::Drop);
  arena_.FreeOwnedBy(psp);
  ReleaseRun(psp);
}

void DosProcess::RunMachineProgram() {
  while (true) {
    try {
      cpu_.RunMachineCode();
    } catch (const TerminateAddress& at) {
      cpu_.r = at.regs;
      kernel_.SetContext(nullptr);
    }
  }
}

std::string DosProcess::ProgramName(uint16_t psp) {
  const Mcb& m = arena_.McbOf(psp);
  return std::string(m.name, strnlen(m.name, sizeof m.name));
}

DosError DosProcess::ReadProgramFile(Regs& r, std::vector<uint8_t>& file, std::string& fullPath) {
  PathResult res = kernel_.Resolve(MakeFar(r.ds, r.dx), Wildcards::Refuse);
  if (res.error != DosError::None) return res.error;
  if (devices_.Find(res.path) >= 0) return DosError::FileNotFound;
  HostFolderDrive* drive = kernel_.Drive(res.path.drive);
  auto dirs = res.path.Directory();
  if (!drive->HasDirectory(dirs)) return DosError::PathNotFound;
  auto entry = drive->Lookup(dirs, res.path.Name());
  if (!entry) return DosError::FileNotFound;
  if (entry->isDirectory) return DosError::AccessDenied;
  {
    HostFd fd;
    if (drive->Open(dirs, entry->name, O_RDONLY, HostFolderDrive::Create::No, fd) != 0) {
      return DosError::AccessDenied;
    }
    uint8_t buffer[16384];
    ssize_t n;
    while ((n = ::read(fd.Get(), buffer, sizeof buffer)) > 0) {
      file.insert(file.end(), buffer, buffer + n);
      if (file.size() > kMaxProgramFileBytes) return DosError::InsufficientMemory;
    }
    if (n < 0) return DosError::AccessDenied;
  }
  kernel_.SpendDisk(-2, 0, static_cast<uint32_t>(file.size()));
  kernel_.ForgetDiskPosition();
  fullPath = res.path.ToString();
  return DosError::None;
}

DosError DosProcess::LoadOverlay(Regs& r, std::span<const uint8_t> file) {
  // The parameter block: the segment to load at and the relocation factor.
  // The caller owns that memory, so a header that asks to be loaded high
  // loads there all the same.
  uint16_t loadSegment = mem_.Read16(MakeFar(r.es, r.bx));
  uint16_t factor = mem_.Read16(MakeFar(r.es, static_cast<uint16_t>(r.bx + 2)));
  if (ReadProgramHeader(file)) return DosError::InvalidFormat;
  Linear at = Linear{loadSegment} << 4;
  if (ClassifyProgram(file) == ProgramKind::Com) {
    if (at + file.size() > Memory::kSize) return DosError::InsufficientMemory;
    mem_.CopyIn(at, file);
    return DosError::None;
  }
  auto exe = ParseExeHeader(file);
  if (!exe) return DosError::InvalidFormat;
  if (at + exe->imageBytes > Memory::kSize) return DosError::InsufficientMemory;
  mem_.CopyIn(at, file.subspan(exe->imageOffset, exe->imageBytes));
  return Relocate(*exe, loadSegment, factor, at + exe->imageBytes);
}

DosError DosProcess::Relocate(const ExeHeader& exe, uint16_t loadSegment, uint16_t factor,
                              Linear end) {
  Linear start = Linear{loadSegment} << 4;
  for (const auto& rel : exe.relocations) {
    Linear at = start + (Linear{rel.segment} << 4) + rel.offset;
    // A fix-up outside the program's own memory would patch another's.
    if (at + 2 > end) return DosError::InvalidFormat;
    mem_.Write16(at, static_cast<uint16_t>(mem_.Read16(at) + factor));
  }
  return DosError::None;
}

DosError DosProcess::Exec(Regs& r) {
  if (r.AL() == 0x03) return ExecOverlay(r);
  if (r.AL() != 0x00) return DosError::InvalidFunction;
  const Regs callerRegs = r;
  ProgramFile program;
  if (DosError e = ReadProgramFile(r, program.bytes, program.fullPath); e != DosError::None) {
    return e;
  }
  if (DosError e = SizeProgram(program); e != DosError::None) return e;
  if (!Memory::Holds<ExecParams>(MakeFar(r.es, r.bx))) return DosError::InvalidFunction;
  const auto& params = mem_.Ref<ExecParams>(MakeFar(r.es, r.bx));
  const uint16_t parent = kernel_.CurrentPsp();
  std::vector<uint8_t> env;
  if (DosError e = BuildEnvironment(params, parent, program.fullPath, env); e != DosError::None) {
    return e;
  }
  ChildBlocks child;
  if (DosError e = AllocateChild(r, program, env, parent, child); e != DosError::None) return e;
  std::string tail = BuildPsp(child.psp, child.paragraphs, parent, child.environment, params);
  if (DosError e = LoadImage(program, child); e != DosError::None) return e;
  LogExec(program.fullPath, tail);
  if (program.header) RegisterBuiltIn(program, child);
  const ParentState kept = EnterChild(r, parent, child.psp);
  SetChildRegisters(r, program, child);
  const ProgramEnd end = RunChild(program, child, kept);
  ReturnToParent(r, callerRegs, child.psp, end, kept);
  return DosError::None;
}

void DosProcess::LogExec(const std::string& fullPath, std::string tail) {
  while (!tail.empty() && tail.front() == ' ') tail.erase(tail.begin());
  machine_.log().Log("exec " + fullPath + (tail.empty() ? "" : " " + tail));
}

DosError DosProcess::ExecOverlay(Regs& r) {
  std::vector<uint8_t> file;
  std::string fullPath;
  DosError e = ReadProgramFile(r, file, fullPath);
  return e != DosError::None ? e : LoadOverlay(r, file);
}

// What the file holds: a built-in program's header, an MZ executable or a
// .COM image; each needs so many paragraphs and would like so many more.
DosError DosProcess::SizeProgram(ProgramFile& program) {
  const std::vector<uint8_t>& file = program.bytes;
  program.header = ReadProgramHeader(file);
  program.name = BaseName(program.fullPath);
  if (const auto& header = program.header) {
    program.registry = machine_.Find<ProgramRegistry>();
    program.programSpec = program.registry ? program.registry->Find(header->name) : nullptr;
    if (!program.programSpec ||
        file.size() < kProgramHeaderBytes + size_t{header->loadParagraphs} * 16) {
      return DosError::InvalidFormat;
    }
    program.need = 0x10u + header->loadParagraphs + (header->stackBytes + 15u) / 16 +
                   header->minExtraParagraphs;
    program.more = header->maxExtraParagraphs == 0xFFFF
                       ? 0xFFFF
                       : header->maxExtraParagraphs -
                             std::min(header->minExtraParagraphs, header->maxExtraParagraphs);
  } else if (ClassifyProgram(file) == ProgramKind::Exe) {
    program.exe = ParseExeHeader(file);
    if (!program.exe) return DosError::InvalidFormat;
    const ExeHeader& exe = *program.exe;
    program.need = 0x10u + exe.ImageParagraphs() + exe.minExtraParagraphs;
    program.more = exe.maxExtraParagraphs <= exe.minExtraParagraphs
                       ? 0
                       : exe.maxExtraParagraphs - exe.minExtraParagraphs;
    if (exe.maxExtraParagraphs == 0xFFFF || exe.LoadsHigh()) program.more = 0xFFFF;
  } else {
    if (file.size() > kMaxComImageBytes) return DosError::InsufficientMemory;
    // A .COM program gets the largest block; it needs room for its image,
    // the PSP and the word DOS pushes.
    program.need = 0x10u + static_cast<uint32_t>(file.size() + 2 + 15) / 16;
    program.more = 0xFFFF;
  }
  return DosError::None;
}

// The environment: the parent's (or the one given), then on DOS 3.0 and
// later the word 1 and the program's full path.
DosError DosProcess::BuildEnvironment(const ExecParams& params, uint16_t parent,
                                      const std::string& fullPath, std::vector<uint8_t>& env) {
  uint16_t sourceEnv = params.environment ? uint16_t{params.environment}
                                          : uint16_t{kernel_.PspAt(parent).environment};
  if (sourceEnv) {
    Linear at = Linear{sourceEnv} << 4;
    // Up to the zero that ends the last string; an empty one is a single zero.
    while (env.size() < kMaxEnvironmentBytes) {
      uint8_t c = mem_.Read8(at + static_cast<Linear>(env.size()));
      env.push_back(c);
      if (c == 0 && (env.size() == 1 || env[env.size() - 2] == 0)) break;
    }
    if (env.size() >= kMaxEnvironmentBytes) return DosError::InvalidEnvironment;
  } else {
    env.push_back(0);
  }
  if (kernel_.DosAtLeast(3, 0)) {
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), fullPath.begin(), fullPath.end());
    env.push_back(0);
  }
  return DosError::None;
}

// The environment's block, then the largest block the program may have, as
// DOS gives an EXE; both owned by the child, and where in its block the load
// module goes. Too little memory: BX the largest block.
DosError DosProcess::AllocateChild(Regs& r, const ProgramFile& program,
                                   const std::vector<uint8_t>& env, uint16_t parent,
                                   ChildBlocks& child) {
  auto strategy = static_cast<AllocationStrategy>(kernel_.Vars().allocationStrategy & 3);
  uint16_t envSeg = 0, largest = 0;
  auto envParagraphs = static_cast<uint16_t>((env.size() + 15) / 16);
  DosError e = arena_.Allocate(envParagraphs, parent, strategy, envSeg, largest);
  if (e != DosError::None) return e;
  largest = arena_.Largest();
  if (program.need > 0xFFFF || largest < program.need) {
    arena_.Free(envSeg);
    r.bx = largest;
    return DosError::InsufficientMemory;
  }
  uint32_t wanted =
      program.more == 0xFFFF ? largest : std::min<uint32_t>(largest, program.need + program.more);
  uint16_t psp = 0;
  e = arena_.Allocate(static_cast<uint16_t>(wanted), parent, strategy, psp, largest);
  if (e != DosError::None) {
    arena_.Free(envSeg);
    return e;
  }
  arena_.McbOf(envSeg).owner = psp;
  arena_.McbOf(psp).owner = psp;
  arena_.SetName(psp, program.name);
  mem_.CopyIn(Linear{envSeg} << 4, env);
  child = ChildBlocks{psp, static_cast<uint16_t>(wanted), envSeg};
  // The block holds at least the PSP and the module, so a module loaded
  // high starts no lower than one loaded after the PSP.
  if (program.exe && program.exe->LoadsHigh()) {
    child.loadOffset = static_cast<uint16_t>(wanted - program.exe->ImageParagraphs());
  }
  return DosError::None;
}

// The load module at the child's load segment, relocated by it; a fix-up
// outside the block frees the child's memory again.
DosError DosProcess::LoadImage(const ProgramFile& program, const ChildBlocks& child) {
  const std::vector<uint8_t>& file = program.bytes;
  const uint16_t loadSegment = child.LoadSegment();
  Linear blockEnd = (Linear{child.psp} + child.paragraphs) << 4;
  if (program.header) {
    mem_.CopyIn(
        Linear{loadSegment} << 4,
        std::span(file).subspan(kProgramHeaderBytes, size_t{program.header->loadParagraphs} * 16));
  } else if (program.exe) {
    const ExeHeader& exe = *program.exe;
    mem_.CopyIn(Linear{loadSegment} << 4, std::span(file).subspan(exe.imageOffset, exe.imageBytes));
    if (Relocate(exe, loadSegment, loadSegment, blockEnd) != DosError::None) {
      arena_.FreeOwnedBy(child.psp);
      return DosError::InvalidFormat;
    }
  } else {
    mem_.CopyIn((Linear{child.psp} << 4) + 0x100, file);
    // An empty image has nothing to run: a RET into the INT 20h at PSP:0.
    if (file.empty()) mem_.Write8((Linear{child.psp} << 4) + 0x100, 0xC3);
  }
  return DosError::None;
}

// A built-in program's entry: its instance is made when the run starts.
void DosProcess::RegisterBuiltIn(const ProgramFile& program, const ChildBlocks& child) {
  ProgramRegistry* registry = program.registry;
  const uint16_t loadSegment = child.LoadSegment();
  ProgramRun run{machine_, child.psp, loadSegment, program.fullPath};
  auto create = program.programSpec->create;
  machine_.code().Register(
      MakeFar(loadSegment, 0), program.name,
      [create, run, registry](Cpu&) {
        if (!create) return;
        auto program = create(run);
        if (!program) return;
        registry->Keep(run.psp, std::move(program))->Main();
      },
      child.psp);
}

// The parent's state, kept where DOS keeps it (its stack in its PSP); the
// child's PSP and DTA become current.
DosProcess::ParentState DosProcess::EnterChild(const Regs& r, uint16_t parent, uint16_t child) {
  DosVariables& v = kernel_.Vars();
  kernel_.PspAt(parent).savedStack = r.StackTop();
  ParentState kept{v.dta, kernel_.InDosFlag(), kernel_.Context()};
  mem_.SetVector(0x22, MakeFar(kSegment, kInt22));
  v.currentPsp = child;
  v.dta = MakeFar(child, 0x80);
  return kept;
}

// A built-in program starts at the EXEC's return with its own stack; a real
// program as DOS starts one.
void DosProcess::SetChildRegisters(Regs& r, const ProgramFile& program, const ChildBlocks& child) {
  if (const auto& header = program.header) {
    r.ds = r.es = child.psp;
    r.ss = static_cast<uint16_t>(child.LoadSegment() + header->loadParagraphs);
    r.sp = header->stackBytes;
    r.ax = 0;
    r.bx = r.cx = r.dx = r.si = r.di = r.bp = 0;
    r.cs = kSegment;
    r.ip = kInt22;
  } else {
    SetStartRegisters(r, child, program.exe ? &*program.exe : nullptr);
  }
  r.Set(Flag::Interrupt, true);
}

// Runs the child until it ends, with InDOS as its caller saw it outside
// DOS, and gives its end.
DosProcess::ProgramEnd DosProcess::RunChild(const ProgramFile& program, const ChildBlocks& child,
                                            const ParentState& kept) {
  kernel_.InDosFlag() = kept.InDosOutside();
  kernel_.SetContext(nullptr);
  const bool builtIn = program.header.has_value();
  ProgramEnd end{};
  execFrames_.push_back(ExecFrame{child.psp, !builtIn, kept.InDosOutside()});
  try {
    if (builtIn) {
      cpu_.CallFar(MakeFar(child.LoadSegment(), 0));
    } else {
      RunMachineProgram();
    }
    end = ProgramEnd{kernel_.CurrentPsp(), 0, EndKind::Normal, 0};
  } catch (const ProgramEnd& ended) {
    end = ended;
  } catch (...) {
    execFrames_.pop_back();
    throw;
  }
  execFrames_.pop_back();
  kernel_.SetContext(kept.context);
  return end;
}

// Back in the parent: the child's vectors come back, its memory and files go
// (or stay, for a resident program), and the caller's registers return on
// the parent's own stack.
void DosProcess::ReturnToParent(Regs& r, const Regs& callerRegs, uint16_t child,
                                const ProgramEnd& end, const ParentState& kept) {
  // A PSP the program made and left current when it ended goes with it.
  if (end.psp != child && end.kind != EndKind::StayResident && MadeByProgram(end.psp, child)) {
    ReleaseMadePsp(end.psp, child);
  }
  Psp& c = kernel_.PspAt(child);
  std::string endedName = ProgramName(child);
  mem_.SetVector(0x22, c.terminateVector);
  mem_.SetVector(0x23, c.breakVector);
  mem_.SetVector(0x24, c.criticalVector);
  uint16_t back = c.parentPsp;
  if (end.kind == EndKind::StayResident) {
    uint16_t keep = std::max<uint16_t>(end.keepParagraphs, 6);
    uint16_t most = 0;
    arena_.Resize(child, keep, most);
    machine_.log().Log("tsr " + endedName + " " + std::to_string(end.code) + " " +
                       std::to_string(arena_.McbOf(child).sizeParagraphs));
  } else {
    files_.CloseAllOf(child);
    arena_.FreeOwnedBy(child);
    ReleaseRun(child);
    machine_.log().Log("exit " + endedName + " " + std::to_string(end.code));
  }
  DosVariables& v = kernel_.Vars();
  v.currentPsp = back;
  v.dta = kept.dta;
  v.exitCode = static_cast<uint16_t>(end.code | (static_cast<uint16_t>(end.kind) << 8));
  FarPtr stack = kernel_.PspAt(back).savedStack;
  r = callerRegs;
  r.ss = stack.segment;
  r.sp = stack.offset;
  r.ax = 0;
  kernel_.InDosFlag() = kept.inDos;
  kernel_.CriticalFlag() = 0;  // a program may end from inside its critical-error handler
}

std::string DosProcess::BuildPsp(uint16_t psp, uint16_t paragraphs, uint16_t parent,
                                 uint16_t envSeg, const ExecParams& params) {
  mem_.Fill(Linear{psp} << 4, sizeof(Psp), 0);
  StartPsp(psp, static_cast<uint16_t>(psp + paragraphs), parent);
  Psp& p = kernel_.PspAt(psp);
  p.cpmCall[0] = 0x9A;
  p.terminateVector = MakeFar(kSegment, kInt22);
  p.breakVector = mem_.Vector(0x23);
  p.criticalVector = mem_.Vector(0x24);
  files_.InheritHandles(parent, psp);
  p.environment = envSeg;
  std::memset(p.fcb1, 0, sizeof p.fcb1);
  std::memset(p.fcb2, 0, sizeof p.fcb2);
  std::memset(p.fcb1 + 1, ' ', 11);
  std::memset(p.fcb2 + 1, ' ', 11);
  if (!FarPtr(params.fcb1).IsNull()) {
    mem_.CopyOut(FarPtr(params.fcb1).ToLinear(), std::span(p.fcb1, 12));
  }
  if (!FarPtr(params.fcb2).IsNull()) {
    mem_.CopyOut(FarPtr(params.fcb2).ToLinear(), std::span(p.fcb2, 12));
  }
  std::string tail;
  FarPtr tailAt = params.commandTail;
  if (!tailAt.IsNull()) {
    uint8_t length = std::min<uint8_t>(mem_.Read8(tailAt), 126);
    for (uint8_t i = 0; i < length; ++i) {
      char c = static_cast<char>(mem_.Read8(tailAt.Plus(static_cast<uint16_t>(1 + i))));
      if (c == '\r') break;
      tail += c;
    }
  }
  p.tailLength = static_cast<uint8_t>(tail.size());
  std::memcpy(p.tail, tail.data(), tail.size());
  p.tail[tail.size()] = '\r';
  return tail;
}

void DosProcess::SetStartRegisters(Regs& r, const ChildBlocks& child, const ExeHeader* exe) {
  const uint16_t psp = child.psp;
  const Psp& p = kernel_.PspAt(psp);
  // AL and AH tell whether the drives of the two FCBs exist.
  auto driveValid = [&](uint8_t drive) {
    return drive == 0 || kernel_.Drive(drive - 1) != nullptr;
  };
  r.ax = static_cast<uint16_t>((driveValid(p.fcb1[0]) ? 0 : 0xFF) |
                               ((driveValid(p.fcb2[0]) ? 0 : 0xFF) << 8));
  r.ds = r.es = psp;
  if (exe) {
    // CS and SS are relative to the load module, wherever it went.
    const uint16_t loadSegment = child.LoadSegment();
    r.cs = static_cast<uint16_t>(loadSegment + exe->cs);
    r.ip = exe->ip;
    r.ss = static_cast<uint16_t>(loadSegment + exe->ss);
    r.sp = exe->sp;
  } else {
    // SP at the top of the segment, or of the block when it is smaller,
    // with a zero word there: a RET goes to the INT 20h at PSP:0.
    r.cs = r.ss = psp;
    r.ip = 0x100;
    uint32_t top = std::min<uint32_t>(uint32_t{child.paragraphs} * 16, 0x10000);
    r.sp = static_cast<uint16_t>(top - 2);
    mem_.Write16(MakeFar(psp, r.sp), 0);
  }
  // What DOS leaves in the other registers, which some programs rely on.
  r.bx = 0;
  r.cx = 0x00FF;
  r.dx = psp;
  r.si = r.ip;
  r.di = r.sp;
  r.bp = 0x091C;
  r.flags = 0x0202;
}

void DosProcess::Boot() {
  Regs& r = cpu_.r;
  r = Regs{};
  r.ss = kSegment;
  r.sp = kBootStackTop;
  r.cs = kSegment;
  r.ds = r.es = kSegment;
  r.Set(Flag::Interrupt, true);
  const std::string& shell = machine_.config().shell;
  // An empty command tail: length 0, then CR.
  mem_.Write8(MakeFar(kSegment, kBootParams + 14), 0);
  mem_.Write8(MakeFar(kSegment, kBootParams + 15), '\r');
  auto& params = mem_.Ref<ExecParams>(MakeFar(kSegment, kBootParams));
  params.environment = 0;
  params.commandTail = MakeFar(kSegment, kBootParams + 14);
  params.fcb1 = FarPtr{};
  params.fcb2 = FarPtr{};
  mem_.WriteAsciiz(MakeFar(kSegment, kBootPath), shell.substr(0, 79));
  r.ax = 0x4B00;
  r.dx = kBootPath;
  r.bx = kBootParams;
  bool ran = false;
  try {
    cpu_.Int(0x21);
    ran = !r.Carry();
  } catch (const ProgramEnd&) {
    // The shell's code ended a program that was not its own: nothing is
    // left to return to.
    ran = true;
  }
  if (ran) throw MachineStop(0);
  r.ss = kSegment;
  r.sp = kBootStackTop;
  terminal_.ConsoleOut("Bad or missing Command Interpreter\r\n");
  while (true) {
    cpu_.Sti();
    cpu_.Halt();
  }
}

}  // namespace pc
