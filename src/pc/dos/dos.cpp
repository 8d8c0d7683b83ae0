#include "pc/dos/dos.h"

#include <unistd.h>

#include <cstring>

#include "pc/dos/civil_date.h"
#include "pc/dos/dos_layout.h"
#include "pc/machine/errors.h"

namespace pc {

using namespace dos_layout;

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;

// Thrown by the Ctrl-C check when interrupt 23h returned without asking for
// the program's end: DOS then starts the interrupted call again.
struct RestartCall {};

const int64_t kDays1980 = DaysFromCivil(1980, 1, 1);

bool ValidDate(int y, unsigned m, unsigned d) {
  if (y < 1980 || y > 2099 || m < 1 || m > 12 || d < 1) return false;
  int ny = y;
  unsigned nm = m, nd = d;
  CivilFromDays(DaysFromCivil(y, m, d), ny, nm, nd);
  return ny == y && nm == m && nd == d;
}

}  // namespace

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
  devices_.push_back({"CLOCK$", {0x80C8, true, false}, Device::Kind::Null});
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
  const auto& cfg = machine.config();
  inDosOffset_ = InDosOffsetFor(cfg.dosMajor, cfg.dosMinor);
  criticalOffset_ = CriticalErrorOffsetFor(cfg.dosMajor, cfg.dosMinor);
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
  for (auto& d : devices_) {
    if (d.name == name) {
      d.hooks = hooks;
      d.kind = Device::Kind::Custom;
      return;
    }
  }
  devices_.push_back({std::move(name), hooks, Device::Kind::Custom});
}

void Dos::SetFunctionExtension(uint8_t ah, CodeFn handler) {
  extensions_[ah] = std::move(handler);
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
  const auto& cfg = machine_.config();
  mem_.Fill(Linear{kSegment} << 4, (Linear{kFirstMcbSegment} - kSegment) << 4, 0);
  InstallVectors();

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
  std::memcpy(lol.nulDevice.name, "NUL     ", 8);
  lol.nulDevice.attributes = 0x8004;
  lol.nulDevice.next = FarPtr{0xFFFF, 0xFFFF};
  auto& con = mem_.Ref<DeviceHeader>(MakeFar(kSegment, kConsoleHeader));
  std::memcpy(con.name, "CON     ", 8);
  con.attributes = 0x8013;
  con.next = FarPtr{0xFFFF, 0xFFFF};
  auto& disk = mem_.Ref<DeviceHeader>(MakeFar(kSegment, kDiskHeader));
  disk.attributes = 0x0800;
  disk.name[0] = 26;  // units
  disk.next = FarPtr{0xFFFF, 0xFFFF};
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
  code.Register(at(kInt25), "DOS int 25h", noSectors);
  code.Register(at(kInt26), "DOS int 26h", noSectors);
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
  // The multiplex interrupt may already be taken by a driver that powered on
  // before the kernel.
  if (mem_.Vector(0x2F).IsNull()) mem_.SetVector(0x2F, at(kInt2F));
}

// --- Interrupt entries ---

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

void Dos::Int21(Cpu& cpu) {
  uint8_t ah = cpu.r.AH();
  if (extensions_[ah]) {
    extensions_[ah](cpu);
    return;
  }
  // These leave InDOS alone: DOS serves them before it switches stacks.
  bool counts = !(ah == 0x33 || ah == 0x50 || ah == 0x51 || ah == 0x62 || ah == 0x59);
  CallContext ctx{cpu.r, InDosFlag()};
  CallContext* outer = context_;
  context_ = &ctx;
  struct Restore {
    Dos& dos;
    CallContext* outer;
    ~Restore() { dos.context_ = outer; }
  } restore{*this, outer};
  while (true) {
    try {
      if (counts) InDosFlag() = static_cast<uint8_t>(ctx.inDosAtEntry + 1);
      bool console = ah <= 0x0C;
      if (!console && Vars().breakChecking && ah != 0x4C && ah != 0x31) CheckBreak();
      bool reportsCarry = true;
      DosError e = Dispatch(ah, reportsCarry);
      if (counts) InDosFlag() = ctx.inDosAtEntry;
      if (reportsCarry) {
        cpu.r.SetCarry(e != DosError::None);
        if (e != DosError::None) {
          cpu.r.ax = static_cast<uint16_t>(e);
          Vars().lastError = static_cast<uint16_t>(e);
        }
      }
      return;
    } catch (const RestartCall&) {
      cpu.r = ctx.entry;
    }
  }
}

DosError Dos::Dispatch(uint8_t ah, bool& reportsCarry) {
  Regs& r = cpu_.r;
  DosVariables& v = Vars();
  auto noCarry = [&] {
    reportsCarry = false;
    return DosError::None;
  };
  switch (ah) {
    case 0x00:
      EndProgram(0, EndKind::Normal);
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
      reportsCarry = false;
      return ConsoleFunction(ah);
    case 0x0D:  // disk reset: nothing is cached
      return noCarry();
    case 0x0E: {
      if (r.DL() < 26 && drives_[r.DL()]) v.currentDrive = r.DL();
      r.SetAL(v.lastDrive);
      return noCarry();
    }
    case 0x19:
      r.SetAL(v.currentDrive);
      return noCarry();
    case 0x1A:
      v.dta = MakeFar(r.ds, r.dx);
      return noCarry();
    case 0x25:
      mem_.SetVector(r.AL(), MakeFar(r.ds, r.dx));
      return noCarry();
    case 0x2A: {
      int y;
      unsigned m, d, wd;
      DateOf(ClockMicros(), y, m, d, wd);
      r.cx = static_cast<uint16_t>(y);
      r.SetDH(static_cast<uint8_t>(m));
      r.SetDL(static_cast<uint8_t>(d));
      r.SetAL(static_cast<uint8_t>(wd));
      return noCarry();
    }
    case 0x2B: {
      if (!ValidDate(r.cx, r.DH(), r.DL())) {
        r.SetAL(0xFF);
        return noCarry();
      }
      int64_t now = ClockMicros();
      int64_t tod = now % kMicrosPerDay;
      int64_t days = DaysFromCivil(r.cx, r.DH(), r.DL()) - kDays1980;
      SetClockMicros(days * kMicrosPerDay + tod);
      r.SetAL(0);
      return noCarry();
    }
    case 0x2C: {
      int64_t tod = ClockMicros() % kMicrosPerDay;
      int64_t secs = tod / 1000000;
      r.SetCH(static_cast<uint8_t>(secs / 3600));
      r.SetCL(static_cast<uint8_t>((secs / 60) % 60));
      r.SetDH(static_cast<uint8_t>(secs % 60));
      r.SetDL(static_cast<uint8_t>((tod / 10000) % 100));
      return noCarry();
    }
    case 0x2D: {
      if (r.CH() > 23 || r.CL() > 59 || r.DH() > 59 || r.DL() > 99) {
        r.SetAL(0xFF);
        return noCarry();
      }
      int64_t now = ClockMicros();
      int64_t day = now - now % kMicrosPerDay;
      int64_t tod = ((int64_t{r.CH()} * 3600 + r.CL() * 60 + r.DH()) * 100 + r.DL()) * 10000;
      SetClockMicros(day + tod);
      r.SetAL(0);
      return noCarry();
    }
    case 0x2E:
      v.verify = r.AL() ? 1 : 0;
      return noCarry();
    case 0x2F: {
      FarPtr dta = v.dta;
      r.es = dta.segment;
      r.bx = dta.offset;
      return noCarry();
    }
    case 0x30: {
      const auto& c = machine_.config();
      bool flagsWanted = r.AL() == 1 && DosAtLeast(5, 0);
      r.SetAL(c.dosMajor);
      r.SetAH(c.dosMinor);
      r.SetBH(flagsWanted ? 0x00 : 0xFF);  // OEM: the maker's own build
      r.SetBL(0);
      r.cx = 0;
      return noCarry();
    }
    case 0x31:
      EndProgram(r.AL(), EndKind::StayResident, r.dx);
    case 0x33: {
      reportsCarry = false;
      switch (r.AL()) {
        case 0x00:
          r.SetDL(v.breakChecking);
          break;
        case 0x01:
          v.breakChecking = r.DL() ? 1 : 0;
          break;
        case 0x02:
          if (!DosAtLeast(4, 0)) {
            r.SetAL(0xFF);
            break;
          }
          {
            uint8_t old = v.breakChecking;
            v.breakChecking = r.DL() ? 1 : 0;
            r.SetDL(old);
          }
          break;
        case 0x05:
          if (!DosAtLeast(4, 0)) {
            r.SetAL(0xFF);
            break;
          }
          r.SetDL(v.bootDrive);
          break;
        case 0x06:
          if (!DosAtLeast(5, 0)) {
            r.SetAL(0xFF);
            break;
          }
          r.SetBL(machine_.config().dosMajor);
          r.SetBH(machine_.config().dosMinor);
          r.SetDL(0);
          r.SetDH(0x10);  // in high memory
          break;
        default:
          r.SetAL(0xFF);
      }
      return DosError::None;
    }
    case 0x34:
      r.es = kSegment;
      r.bx = inDosOffset_;
      return noCarry();
    case 0x35: {
      FarPtr p = mem_.Vector(r.AL());
      r.es = p.segment;
      r.bx = p.offset;
      return noCarry();
    }
    case 0x36:
      reportsCarry = false;
      return FreeSpace();
    case 0x37:
      reportsCarry = false;
      if (r.AL() == 0) {
        r.SetAL(0);
        r.SetDL('/');
      } else if (r.AL() != 1) {
        r.SetAL(0xFF);
      }
      return DosError::None;
    case 0x39:
      return MakeDirectory();
    case 0x3A:
      return RemoveDirectory();
    case 0x3B:
      return ChangeDirectory();
    case 0x3C:
      return Open(true, 0);
    case 0x3D:
      return Open(false, 0);
    case 0x3E:
      return Close(r.bx);
    case 0x3F:
      return Read();
    case 0x40:
      return Write();
    case 0x41:
      return Delete();
    case 0x42:
      return Seek();
    case 0x43:
      return Attributes();
    case 0x44:
      return Ioctl();
    case 0x45:
      return Duplicate(false);
    case 0x46:
      return Duplicate(true);
    case 0x47:
      return GetCurrentDirectory();
    case 0x48:
      return Allocate();
    case 0x49:
      return FreeBlock();
    case 0x4A:
      return ResizeBlock();
    case 0x4B:
      return Exec();
    case 0x4C:
      EndProgram(r.AL(), EndKind::Normal);
    case 0x4D:
      r.ax = v.exitCode;
      v.exitCode = 0;
      return DosError::None;
    case 0x4E:
      return FindFirst();
    case 0x4F:
      return FindNext();
    case 0x50:
      v.currentPsp = r.bx;
      return noCarry();
    case 0x51:
    case 0x62:
      r.bx = v.currentPsp;
      return noCarry();
    case 0x52:
      r.es = kSegment;
      r.bx = kListOfLists;
      return noCarry();
    case 0x54:
      r.SetAL(v.verify);
      return noCarry();
    case 0x56:
      return Rename();
    case 0x57:
      return FileTime();
    case 0x58:
      if (r.AL() == 0) {
        r.ax = v.allocationStrategy;
        return DosError::None;
      }
      if (r.AL() == 1) {
        if (r.bx > 2) return DosError::InvalidFunction;
        v.allocationStrategy = r.bx;
        return DosError::None;
      }
      return DosError::InvalidFunction;
    case 0x59: {
      uint16_t e = v.lastError;
      r.ax = e;
      bool notFound = e == 2 || e == 3 || e == 18;
      r.SetBH(notFound ? 8 : e == 5 ? 3 : e == 8 ? 1 : e == 19 || e == 83 ? 11 : e ? 7 : 0);
      r.SetBL(e == 0 ? 0 : e == 19 || e == 83 ? 2 : 4);
      r.SetCH(e == 8 || e == 7 || e == 9 ? 5 : e ? 2 : 0);
      return noCarry();
    }
    case 0x5B:
      return Open(true, 1);
    case 0x68:  // commit: every write already reached the host
      return DosError::None;
    default:
      if (ah == 0xE3) {
        // Without a network shell, DOS leaves the request and reply alone.
        return noCarry();
      }
      if (reportedUnknown_.insert(ah).second) {
        char text[48];
        std::snprintf(text, sizeof text, "dos function %02Xh not supported", ah);
        machine_.log().Log(text);
      }
      r.SetAL(0);
      return DosError::InvalidFunction;
  }
}

// --- Console ---

bool Dos::KeyAvailable(uint16_t* key) {
  Regs saved = cpu_.r;
  cpu_.r.SetAH(0x01);
  cpu_.Int(0x16);
  bool available = !cpu_.r.ZeroFlag();
  if (key) *key = cpu_.r.ax;
  cpu_.r = saved;
  return available;
}

uint16_t Dos::ReadKeyNow() {
  Regs saved = cpu_.r;
  cpu_.r.SetAH(0x00);
  cpu_.Int(0x16);
  uint16_t key = cpu_.r.ax;
  cpu_.r = saved;
  return key;
}

uint16_t Dos::WaitKey() {
  while (!KeyAvailable()) {
    // DOS lets resident programs work while it waits for a key.
    Regs saved = cpu_.r;
    cpu_.Int(0x28);
    cpu_.r = saved;
    cpu_.IdlePoll();
  }
  return ReadKeyNow();
}

uint8_t Dos::ReadConsoleChar(bool checkBreak) {
  DosVariables& v = Vars();
  if (v.pendingScanCode) {
    uint8_t scan = v.pendingScanCode;
    v.pendingScanCode = 0;
    return scan;
  }
  uint16_t key = WaitKey();
  // Ctrl+Break leaves an empty key in the buffer: DOS takes it as Ctrl-C.
  if (key == 0x0000) key = kCtrlC;
  uint8_t ch = static_cast<uint8_t>(key);
  if (ch == 0xE0 && (key >> 8) != 0) ch = 0;
  if (ch == 0) v.pendingScanCode = static_cast<uint8_t>(key >> 8);
  if (checkBreak && ch == kCtrlC) CtrlC();
  return ch;
}

void Dos::ConsoleOut(uint8_t ch) {
  DosVariables& v = Vars();
  if (ch == '\t') {
    do {
      ConsoleOut(' ');
    } while (v.consoleColumn % 8 != 0);
    return;
  }
  Regs saved = cpu_.r;
  cpu_.r.SetAL(ch);
  cpu_.Int(0x29);
  cpu_.r = saved;
  if (ch == '\r') {
    v.consoleColumn = 0;
  } else if (ch == '\b') {
    if (v.consoleColumn) v.consoleColumn = static_cast<uint8_t>(v.consoleColumn - 1);
  } else if (ch >= 0x20) {
    v.consoleColumn = static_cast<uint8_t>(v.consoleColumn + 1);
  }
}

void Dos::ConsoleOut(std::string_view text) {
  for (char c : text) ConsoleOut(static_cast<uint8_t>(c));
}

void Dos::CheckBreak() {
  uint16_t key = 0;
  if (KeyAvailable(&key) && static_cast<uint8_t>(key) == kCtrlC) {
    ReadKeyNow();
    CtrlC();
  }
}

void Dos::CtrlC() {
  ConsoleOut("^C\r\n");
  if (!context_) EndProgram(0, EndKind::CtrlC);
  Regs entry = context_->entry;
  InDosFlag() = context_->inDosAtEntry;
  cpu_.r = entry;
  cpu_.Int(0x23);
  // A handler that returns with carry set asks for the program's end.
  if (cpu_.r.Carry()) EndProgram(0, EndKind::CtrlC);
  throw RestartCall{};
}

void Dos::BufferedInput(FarPtr buffer, bool forHandle) {
  uint8_t max = mem_.Read8(buffer);
  if (max == 0) return;
  uint8_t count = 0;
  auto at = [&](uint8_t i) { return buffer.Plus(static_cast<uint16_t>(2 + i)); };
  auto echo = [&](uint8_t c) {
    if (c < 0x20) {
      ConsoleOut('^');
      ConsoleOut(static_cast<uint8_t>(c + '@'));
    } else {
      ConsoleOut(c);
    }
  };
  while (true) {
    uint8_t c = ReadConsoleChar(true);
    if (c == 0) {
      ReadConsoleChar(false);  // an extended key: its scan code edits nothing here
      continue;
    }
    if (c == '\r') {
      mem_.Write8(at(count), '\r');
      mem_.Write8(buffer.Plus(1), count);
      ConsoleOut('\r');
      if (forHandle) ConsoleOut('\n');
      return;
    }
    if (c == '\b' || c == 0x7F) {
      if (count == 0) continue;
      --count;
      uint8_t gone = mem_.Read8(at(count));
      int width = gone < 0x20 ? 2 : 1;
      for (int i = 0; i < width; ++i) ConsoleOut("\b \b");
      continue;
    }
    if (c == 0x1B) {  // Esc: the line starts again below
      ConsoleOut("\\\r\n");
      count = 0;
      continue;
    }
    if (c == '\n') continue;
    if (count + 1 >= max) {
      ConsoleOut(0x07);
      continue;
    }
    mem_.Write8(at(count++), c);
    echo(c);
  }
}

// Reading handle 0 from CON gives a whole edited line, then hands it out in
// pieces until it is used up, as DOS's cooked console does.
uint16_t Dos::ReadConsoleHandle(FarPtr buffer, uint16_t count) {
  DosVariables& v = Vars();
  FarPtr line = MakeFar(kSegment, kConsoleLine);
  if (v.conLinePosition >= v.conLineLength) {
    mem_.Write8(line, 128);
    BufferedInput(line, true);
    uint8_t n = mem_.Read8(line.Plus(1));
    mem_.Write8(line.Plus(static_cast<uint16_t>(2 + n)), '\r');
    mem_.Write8(line.Plus(static_cast<uint16_t>(3 + n)), '\n');
    v.conLineLength = static_cast<uint16_t>(n + 2);
    v.conLinePosition = 0;
  }
  uint16_t done = 0;
  while (done < count && v.conLinePosition < v.conLineLength) {
    mem_.Write8(buffer.Plus(done++),
                mem_.Read8(line.Plus(static_cast<uint16_t>(2 + v.conLinePosition))));
    v.conLinePosition += 1;
  }
  return done;
}

DosError Dos::ConsoleFunction(uint8_t ah) {
  Regs& r = cpu_.r;
  switch (ah) {
    case 0x01: {
      uint8_t c = ReadConsoleChar(true);
      if (c) ConsoleOut(c);
      r.SetAL(c);
      break;
    }
    case 0x02:
      CheckBreak();
      ConsoleOut(r.DL());
      break;
    case 0x06:
      if (r.DL() != 0xFF) {
        ConsoleOut(r.DL());
        break;
      }
      if (Vars().pendingScanCode || KeyAvailable()) {
        r.SetAL(ReadConsoleChar(false));
        r.SetZeroFlag(false);
      } else {
        r.SetAL(0);
        r.SetZeroFlag(true);
        cpu_.IdlePoll();
      }
      break;
    case 0x07:
      r.SetAL(ReadConsoleChar(false));
      break;
    case 0x08:
      r.SetAL(ReadConsoleChar(true));
      break;
    case 0x09: {
      CheckBreak();
      FarPtr p = MakeFar(r.ds, r.dx);
      for (uint32_t i = 0; i < 0xFFFF; ++i) {
        uint8_t c = mem_.Read8(p.Plus(static_cast<uint16_t>(i)));
        if (c == '$') break;
        ConsoleOut(c);
      }
      r.SetAL('$');
      break;
    }
    case 0x0A:
      BufferedInput(MakeFar(r.ds, r.dx), false);
      break;
    case 0x0B: {
      CheckBreak();
      bool ready = Vars().pendingScanCode || KeyAvailable();
      r.SetAL(ready ? 0xFF : 0x00);
      if (!ready) cpu_.IdlePoll();
      break;
    }
    case 0x0C: {
      Vars().pendingScanCode = 0;
      while (KeyAvailable()) ReadKeyNow();
      uint8_t next = r.AL();
      if (next == 0x01 || next == 0x06 || next == 0x07 || next == 0x08 || next == 0x0A) {
        r.SetAH(next);
        return ConsoleFunction(next);
      }
      r.SetAL(0);
      break;
    }
  }
  return DosError::None;
}

// --- Memory ---

DosError Dos::Allocate() {
  Regs& r = cpu_.r;
  uint16_t segment = 0, largest = 0;
  auto strategy = static_cast<AllocationStrategy>(Vars().allocationStrategy & 3);
  DosError e = arena_.Allocate(r.bx, CurrentPsp(), strategy, segment, largest);
  if (e == DosError::None) {
    r.ax = segment;
  } else {
    r.bx = largest;
  }
  return e;
}

DosError Dos::FreeBlock() {
  uint16_t segment = cpu_.r.es;
  DosError e = arena_.Free(segment);
  // A program that frees its own block (a resident one removing itself) has
  // ended its run.
  if (e == DosError::None) ReleaseRun(segment);
  return e;
}

void Dos::ReleaseRun(uint16_t psp) {
  machine_.code().Release(psp);
  if (auto* registry = machine_.Find<ProgramRegistry>()) registry->Release(psp);
}

DosError Dos::ResizeBlock() {
  Regs& r = cpu_.r;
  uint16_t largest = 0;
  DosError e = arena_.Resize(r.es, r.bx, largest);
  if (e == DosError::InsufficientMemory) r.bx = largest;
  return e;
}

// --- Time ---

int64_t Dos::ClockMicros() const {
  const auto& v = mem_.Ref<DosVariables>(MakeFar(kSegment, kVariables));
  int64_t offset = static_cast<int64_t>((uint64_t{v.clockOffsetHigh} << 32) | v.clockOffsetLow);
  return offset + static_cast<int64_t>(cpu_.Now());
}

void Dos::SetClockMicros(int64_t micros) {
  auto offset = static_cast<uint64_t>(micros - static_cast<int64_t>(cpu_.Now()));
  Vars().clockOffsetLow = static_cast<uint32_t>(offset);
  Vars().clockOffsetHigh = static_cast<uint32_t>(offset >> 32);
}

void Dos::DateOf(int64_t micros, int& year, unsigned& month, unsigned& day,
                 unsigned& weekday) const {
  int64_t days = micros / kMicrosPerDay;
  CivilFromDays(days + kDays1980, year, month, day);
  weekday = static_cast<unsigned>((days + 2) % 7);  // 1980-01-01 was a Tuesday
}

void Dos::PackedNow(uint16_t& date, uint16_t& time) const {
  int64_t now = ClockMicros();
  int y;
  unsigned m, d, wd;
  DateOf(now, y, m, d, wd);
  int64_t secs = (now % kMicrosPerDay) / 1000000;
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  time =
      static_cast<uint16_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
}

}  // namespace pc
