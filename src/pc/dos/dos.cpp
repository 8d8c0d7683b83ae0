#include "pc/dos/dos.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "pc/dos/civil_date.h"
#include "pc/dos/dos_layout.h"
#include "pc/machine/errors.h"

namespace pc {

using namespace dos_layout;

Dos::Dos(Machine& machine)
    : machine_(machine),
      cpu_(machine.cpu()),
      mem_(machine.memory()),
      arena_(machine.memory(), kFirstMcbSegment) {
  for (const auto& d : machine.config().drives) {
    char letter = d.letter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') continue;
    DriveConfig c = d;
    c.letter = letter;
    drives_[letter - 'A'] = std::make_unique<HostFolderDrive>(c);
  }
  devices_.push_back({"CON", {0x80D3, true, false}, Device::Kind::Console});
  devices_.push_back({"NUL", {0x8084, true, false}, Device::Kind::Null});
  devices_.push_back({"CLOCK$", {0x80C8, true, false}, Device::Kind::Clock});
  // The ports reach the BIOS serial and printer services; AUX is COM1 and
  // PRN is LPT1, as in DOS.
  devices_.push_back({"AUX", {0x80C0, true, false}, Device::Kind::SerialPort, 0});
  devices_.push_back({"PRN", {0xA0C0, true, false}, Device::Kind::PrinterPort, 0});
  for (uint8_t n = 0; n < 4; ++n) {
    devices_.push_back(
        {"COM" + std::to_string(n + 1), {0x80C0, true, false}, Device::Kind::SerialPort, n});
  }
  for (uint8_t n = 0; n < 3; ++n) {
    devices_.push_back(
        {"LPT" + std::to_string(n + 1), {0xA0C0, true, false}, Device::Kind::PrinterPort, n});
  }
  builtinDevices_ = devices_.size();
  const auto& cfg = machine.config();
  inDosOffset_ = InDosOffsetFor(cfg.dosMajor, cfg.dosMinor);
  criticalOffset_ = CriticalErrorOffsetFor(cfg.dosMajor, cfg.dosMinor);
  // Assembled now, so two families claiming one function stop the kernel
  // before it runs anything.
  Functions();
}

Dos::~Dos() {
  CloseHostFiles();
}

uint16_t Dos::InDosOffsetFor(uint8_t major, uint8_t minor) {
  if (major < 3) return 0x0290;
  if (major == 3 && minor == 0) return 0x019C;
  return 0x0321;
}

// DOS 2 keeps the critical-error flag after InDOS, DOS 3 and later just
// before it; 3.00 has InDOS at 019Ch.
uint16_t Dos::CriticalErrorOffsetFor(uint8_t major, uint8_t minor) {
  return major < 3 ? InDosOffsetFor(major, minor) + 1 : InDosOffsetFor(major, minor) - 1;
}

HostFolderDrive* Dos::Drive(int index) const {
  return index >= 0 && index < 26 ? drives_[index].get() : nullptr;
}

void Dos::AddCharacterDevice(std::string name, CharacterDeviceHooks hooks) {
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Whatever a driver says, a character device's information word says it
  // is one: that bit is what the handle calls go by.
  hooks.deviceInfo = static_cast<uint16_t>(hooks.deviceInfo | 0x80);
  for (size_t i = 0; i < devices_.size(); ++i) {
    Device& d = devices_[i];
    if (d.name == name) {
      d.hooks = hooks;
      d.kind = Device::Kind::Custom;
      if (driversLaidOut_ && d.header) FillDeviceHeader(d.header, i);
      return;
    }
  }
  if (devices_.size() - builtinDevices_ >= kAddedDevices) {
    throw std::length_error("DOS: no room for the header of device " + name);
  }
  devices_.push_back({std::move(name), hooks, Device::Kind::Custom});
  if (driversLaidOut_) ChainAddedDevice(devices_.size() - 1);
}

DosVariables& Dos::Vars() {
  return mem_.Ref<DosVariables>(MakeFar(kSegment, kVariables));
}
uint8_t& Dos::InDosFlag() {
  return mem_.Ref<uint8_t>(InDosAddress());
}
uint8_t& Dos::CriticalFlag() {
  return mem_.Ref<uint8_t>(CriticalErrorAddress());
}
uint8_t Dos::InDos() const {
  return mem_.Read8(InDosAddress());
}
Psp& Dos::PspAt(uint16_t segment) {
  return mem_.Ref<Psp>(MakeFar(segment, 0));
}
OpenFileEntry& Dos::OpenFile(int index) {
  return mem_.Ref<OpenFileEntry>(
      MakeFar(kSegment, static_cast<uint16_t>(kOpenFileTable + index * sizeof(OpenFileEntry))));
}
CurrentDirectory& Dos::Cds(int drive) {
  return mem_.Ref<CurrentDirectory>(MakeFar(
      kSegment, static_cast<uint16_t>(kCurrentDirectories + drive * sizeof(CurrentDirectory))));
}
uint16_t Dos::CurrentPsp() const {
  return mem_.Read16(MakeFar(kSegment, kVariables + offsetof(DosVariables, currentPsp)));
}
FarPtr Dos::Dta() const {
  return mem_.ReadFar(MakeFar(kSegment, kVariables + offsetof(DosVariables, dta)).ToLinear());
}

bool Dos::DosAtLeast(uint8_t major, uint8_t minor) const {
  const auto& c = machine_.config();
  return c.dosMajor > major || (c.dosMajor == major && c.dosMinor >= minor);
}

std::vector<std::string> Dos::CurrentDirectoryOf(int drive) {
  return SplitDirectory(std::string(Cds(drive).path, strnlen(Cds(drive).path, 67)));
}

void Dos::PowerOn() {
  CloseHostFiles();
  context_ = nullptr;
  lastDiskFile_ = -1;
  fcbFiles_ = {};
  nextFcbFile_ = 0;
  const auto& cfg = machine_.config();
  mem_.Fill(Linear{kSegment} << 4, (Linear{kFirstMcbSegment} - kSegment) << 4, 0);
  InstallVectors();
  InstallCountryTables();

  DosVariables& v = Vars();
  v.breakChecking = 0;
  v.allocationStrategy = 0;
  v.firstMcb = kFirstMcbSegment;
  int lastDrive = 5;
  int current = drives_[2] ? 2 : -1;
  for (int i = 0; i < 26; ++i) {
    CurrentDirectory& c = Cds(i);
    c.path[0] = static_cast<char>('A' + i);
    c.path[1] = ':';
    c.path[2] = '\\';
    if (drives_[i]) {
      lastDrive = std::max(lastDrive, i + 1);
      if (current < 0) current = i;
    }
  }
  v.lastDrive = static_cast<uint8_t>(lastDrive);
  v.currentDrive = static_cast<uint8_t>(current < 0 ? 2 : current);
  v.bootDrive = static_cast<uint8_t>(v.currentDrive + 1);
  int64_t days = DaysFromCivil(cfg.year, cfg.month, cfg.day) - kDays1980;
  SetClockMicros(days * kMicrosPerDay + int64_t{cfg.clockStartSeconds} * 1000000);

  arena_.Init(kMemoryEndSegment);
  SetupListOfLists();
  SetupRootPsp();
  v.currentPsp = kRootPspSegment;
  v.dta = MakeFar(kRootPspSegment, 0x80);
}

void Dos::SetupListOfLists() {
  mem_.Write16(MakeFar(kSegment, kListOfLists - 2), kFirstMcbSegment);
  auto& lol = mem_.Ref<ListOfLists>(MakeFar(kSegment, kListOfLists));
  lol.openFileTable = MakeFar(kSegment, kOpenFileTable);
  lol.consoleDevice = MakeFar(kSegment, kConsoleHeader);
  lol.maxBytesPerSector = 512;
  lol.currentDirectories = MakeFar(kSegment, kCurrentDirectories);
  lol.lastDrive = Vars().lastDrive;
  SetupDeviceDrivers();
}

void Dos::SetupRootPsp() {
  Psp& p = PspAt(kRootPspSegment);
  p.int20[0] = 0xCD;
  p.int20[1] = 0x20;
  p.memoryEnd = kMemoryEndSegment;
  p.parentPsp = kRootPspSegment;
  std::memset(p.handles, kUnusedHandle, sizeof p.handles);
  p.handleCount = kPspHandleCount;
  p.handleTable = MakeFar(kRootPspSegment, offsetof(Psp, handles));
  p.previousPsp = FarPtr{0xFFFF, 0xFFFF};
  p.dosCall[0] = 0xCD;
  p.dosCall[1] = 0x21;
  p.dosCall[2] = 0xCB;
  p.tail[0] = 0x0D;
  // Standard input, output and error: one open CON shared by three handles.
  OpenFileEntry& con = OpenFile(0);
  con.refCount = 3;
  con.openMode = 2;
  con.deviceInfo = devices_[0].hooks.deviceInfo;
  con.device = 0;
  hostFiles_[0] = HostFile{};
  hostFiles_[0].device = 0;
  std::memcpy(con.name, "CON        ", 11);
  con.ownerPsp = kRootPspSegment;
  p.handles[0] = p.handles[1] = p.handles[2] = 0;
  // The boot environment: what the shell's copy starts from.
  std::string env = "COMSPEC=" + machine_.config().shell + '\0' + "PATH=C:\\" + '\0' + '\0';
  if (env.size() > kBootEnvironmentBytes) env = std::string("\0\0", 2);
  mem_.CopyIn(MakeFar(kSegment, kBootEnvironment).ToLinear(),
              std::span(reinterpret_cast<const uint8_t*>(env.data()), env.size()));
  p.environment = static_cast<uint16_t>(kSegment + kBootEnvironment / 16);
}

void Dos::InstallVectors() {
  CodeMap& code = machine_.code();
  auto at = [](uint16_t offset) { return MakeFar(kSegment, offset); };
  code.Register(at(kInt20), "DOS int 20h", [this](Cpu& c) { Int20(c); });
  code.Register(at(kInt21), "DOS int 21h", [this](Cpu& c) { Int21(c); });
  code.Register(at(kInt22), "DOS terminate address", [](Cpu& c) {
    c.Fault("jump to the terminate address of a program outside its end");
  });
  code.Register(at(kInt23), "DOS int 23h", [this](Cpu& c) { Int23(c); });
  code.Register(at(kInt24), "DOS int 24h", [this](Cpu& c) { Int24(c); });
  // Absolute disk access has no sectors to reach on a host folder.
  auto noSectors = [](Cpu& c) {
    c.r.ax = 0x8002;
    c.r.SetCarry(true);
  };
  // They return with RETF, leaving the caller's flags on the stack for it to
  // pop, as DOS's absolute disk calls do.
  code.Register(at(kInt25), "DOS int 25h", noSectors, kPlatformCode, {}, CodeKind::FarProcedure);
  code.Register(at(kInt26), "DOS int 26h", noSectors, kPlatformCode, {}, CodeKind::FarProcedure);
  code.Register(at(kInt00), "DOS divide overflow", [this](Cpu& c) { EndFaultingProgram(c, 0x00); });
  code.Register(at(kInt06), "DOS invalid opcode", [this](Cpu& c) { EndFaultingProgram(c, 0x06); });
  code.Register(at(kInt27), "DOS int 27h", [this](Cpu& c) { Int27(c); });
  code.Register(at(kInt29), "DOS int 29h", [this](Cpu& c) { Int29(c); });
  mem_.Write8(at(kInt28), 0xCF);
  mem_.Write8(at(kInt2A), 0xCF);
  mem_.Write8(at(kInt2F), 0xCF);
  const std::pair<uint8_t, uint16_t> vectors[] = {{0x20, kInt20}, {0x21, kInt21}, {0x22, kInt22},
                                                  {0x23, kInt23}, {0x24, kInt24}, {0x25, kInt25},
                                                  {0x26, kInt26}, {0x27, kInt27}, {0x28, kInt28},
                                                  {0x29, kInt29}, {0x2A, kInt2A}};
  for (auto [n, off] : vectors) mem_.SetVector(n, at(off));
  mem_.SetVector(0x00, at(kInt00));
  mem_.SetVector(0x06, at(kInt06));
  // The multiplex interrupt may already be taken by a driver that powered on
  // before the kernel.
  if (mem_.Vector(0x2F).IsNull()) mem_.SetVector(0x2F, at(kInt2F));
}

// --- Interrupt entries ---

void Dos::EndFaultingProgram(Cpu& cpu, uint8_t vector) {
  // The processor pushed the address of the failing instruction.
  Linear frame = cpu.CurrentFrame();
  FarPtr at{mem_.Read16(frame), mem_.Read16(frame + 2)};
  std::string what = vector == 0x00 ? "Divide overflow" : "Invalid opcode at " + at.ToString();
  machine_.log().Log(std::string(vector == 0x00 ? "divide overflow at " : "invalid opcode at ") +
                     at.ToString() + " in " + ProgramName(CurrentPsp()));
  ConsoleOut("\r\n" + what + "\r\n");
  EndProgram(kFaultExitCode, EndKind::Normal);
}

void Dos::Int20(Cpu&) {
  EndProgram(0, EndKind::Normal);
}

void Dos::Int27(Cpu& cpu) {
  EndProgram(0, EndKind::StayResident, static_cast<uint16_t>((uint32_t{cpu.r.dx} + 15) >> 4));
}

void Dos::Int23(Cpu&) {
  EndProgram(0, EndKind::CtrlC);
}

void Dos::Int29(Cpu& cpu) {
  Regs saved = cpu.r;
  cpu.r.SetAH(0x0E);
  cpu.r.bx = 0x0007;
  cpu.Int(0x10);
  cpu.r = saved;
}

// DOS's own critical-error handler, used until the shell installs one.
void Dos::Int24(Cpu& cpu) {
  Regs saved = cpu.r;
  uint8_t flags = saved.AH();
  if (!DosAtLeast(3, 0)) flags |= 0x30;  // DOS 2 always offers retry and ignore
  uint8_t code = static_cast<uint8_t>(saved.di);
  std::string what = code == 0x00   ? "Write protect error"
                     : code == 0x02 ? "Not ready error"
                                    : "General failure";
  std::string text = "\r\n" + what + ((flags & 1) ? " writing drive " : " reading drive ") +
                     static_cast<char>('A' + saved.AL()) + "\r\nAbort, Retry";
  if (flags & 0x20) text += ", Ignore";
  if (flags & 0x08) text += ", Fail";
  text += "?";
  ConsoleOut(text);
  uint8_t answer = 2;
  while (true) {
    uint8_t c = static_cast<uint8_t>(std::toupper(WaitKey() & 0xFF));
    if (c == 'A') break;
    if (c == 'R') {
      answer = 1;
      break;
    }
    if (c == 'I' && (flags & 0x20)) {
      answer = 0;
      break;
    }
    if (c == 'F' && (flags & 0x08)) {
      answer = 3;
      break;
    }
  }
  ConsoleOut("\r\n");
  cpu.r = saved;
  cpu.r.SetAL(answer);
}

}  // namespace pc
