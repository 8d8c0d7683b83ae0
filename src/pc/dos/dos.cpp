#include "pc/dos/dos.h"

#include "pc/dos/civil_date.h"
#include "pc/dos/dos_layout.h"
#include "pc/machine/errors.h"

namespace pc {

using namespace dos_layout;

Dos::Dos(Machine& machine)
    : machine_(machine),
      cpu_(machine.cpu()),
      mem_(machine.memory()),
      kernel_(machine, *this),
      country_(kernel_),
      system_(kernel_),
      terminal_(kernel_),
      devices_(kernel_, terminal_),
      files_(kernel_, terminal_, devices_),
      console_(kernel_, terminal_, devices_, files_),
      directories_(kernel_, devices_),
      fcb_(kernel_, devices_, directories_),
      process_(kernel_, terminal_, devices_, files_) {
  // Assembled now, so two families claiming one function stop the kernel
  // before it runs anything.
  Functions();
}

Dos::~Dos() = default;

void Dos::Boot() {
  process_.Boot();
}

void Dos::EndProgram(uint8_t code, EndKind kind, uint16_t keepParagraphs) {
  process_.EndProgram(code, kind, keepParagraphs);
}

void Dos::AddCharacterDevice(std::string name, CharacterDeviceHooks hooks) {
  devices_.AddCharacterDevice(std::move(name), hooks);
}

void Dos::PowerOn() {
  files_.CloseHostFiles();
  kernel_.PowerOn();
  fcb_.PowerOn();
  const auto& cfg = machine_.config();
  mem_.Fill(Linear{kSegment} << 4, (Linear{kFirstMcbSegment} - kSegment) << 4, 0);
  InstallVectors();
  country_.InstallCountryTables();

  DosVariables& v = kernel_.Vars();
  v.breakChecking = 0;
  v.allocationStrategy = 0;
  v.firstMcb = kFirstMcbSegment;
  int lastDrive = 5;
  int current = Drive(2) ? 2 : -1;
  for (int i = 0; i < 26; ++i) {
    CurrentDirectory& c = kernel_.Cds(i);
    c.path[0] = static_cast<char>('A' + i);
    c.path[1] = ':';
    c.path[2] = '\\';
    if (Drive(i)) {
      lastDrive = std::max(lastDrive, i + 1);
      if (current < 0) current = i;
    }
  }
  v.lastDrive = static_cast<uint8_t>(lastDrive);
  v.currentDrive = static_cast<uint8_t>(current < 0 ? 2 : current);
  v.bootDrive = static_cast<uint8_t>(v.currentDrive + 1);
  int64_t days = DaysFromCivil(cfg.year, cfg.month, cfg.day) - kDays1980;
  kernel_.SetClockMicros(days * kMicrosPerDay + int64_t{cfg.clockStartSeconds} * 1000000);

  process_.Arena().Init(kMemoryEndSegment);
  SetupListOfLists();
  process_.SetupRootPsp();
}

void Dos::SetupListOfLists() {
  mem_.Write16(MakeFar(kSegment, kListOfLists - 2), kFirstMcbSegment);
  auto& lol = mem_.Ref<ListOfLists>(MakeFar(kSegment, kListOfLists));
  lol.openFileTable = MakeFar(kSegment, kOpenFileTable);
  lol.consoleDevice = MakeFar(kSegment, kConsoleHeader);
  lol.maxBytesPerSector = 512;
  lol.currentDirectories = MakeFar(kSegment, kCurrentDirectories);
  lol.lastDrive = kernel_.Vars().lastDrive;
  devices_.SetupDrivers();
}

void Dos::InstallVectors() {
  CodeMap& code = machine_.code();
  auto at = [](uint16_t offset) { return MakeFar(kSegment, offset); };
  code.Register(at(kInt20), "DOS int 20h", [this](Cpu& c) { process_.Int20(c); });
  code.Register(at(kInt21), "DOS int 21h", [this](Cpu& c) { Int21(c); });
  code.Register(at(kInt22), "DOS terminate address", [](Cpu& c) {
    c.Fault("jump to the terminate address of a program outside its end");
  });
  code.Register(at(kInt23), "DOS int 23h", [this](Cpu& c) { process_.Int23(c); });
  code.Register(at(kInt24), "DOS int 24h", [this](Cpu& c) { terminal_.Int24(c); });
  // Absolute disk access has no sectors to reach on a host folder.
  auto noSectors = [](Cpu& c) {
    c.r.ax = 0x8002;
    c.r.SetCarry(true);
  };
  // They return with RETF, leaving the caller's flags on the stack for it to
  // pop, as DOS's absolute disk calls do.
  code.Register(at(kInt25), "DOS int 25h", noSectors, kPlatformCode, {}, CodeKind::FarProcedure);
  code.Register(at(kInt26), "DOS int 26h", noSectors, kPlatformCode, {}, CodeKind::FarProcedure);
  code.Register(at(kInt00), "DOS divide overflow",
                [this](Cpu& c) { process_.EndFaultingProgram(c, 0x00); });
  code.Register(at(kInt06), "DOS invalid opcode",
                [this](Cpu& c) { process_.EndFaultingProgram(c, 0x06); });
  code.Register(at(kInt27), "DOS int 27h", [this](Cpu& c) { process_.Int27(c); });
  code.Register(at(kInt29), "DOS int 29h", [this](Cpu& c) { terminal_.Int29(c); });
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

}  // namespace pc
