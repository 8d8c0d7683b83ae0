#include "pc/bios/bios.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "pc/devices/pic8259.h"
#include "pc/devices/pit8254.h"
#include "pc/machine/errors.h"

namespace pc {

namespace {

struct RomEntry {
  uint8_t vector;
  uint16_t offset;
};
// Each handler's tag takes four bytes; sixteen apart leaves room.
constexpr std::array kRomEntries = {
    RomEntry{0x05, 0xE000}, RomEntry{0x08, 0xE010}, RomEntry{0x09, 0xE020}, RomEntry{0x10, 0xE030},
    RomEntry{0x11, 0xE040}, RomEntry{0x12, 0xE050}, RomEntry{0x13, 0xE060}, RomEntry{0x14, 0xE070},
    RomEntry{0x15, 0xE080}, RomEntry{0x16, 0xE090}, RomEntry{0x17, 0xE0A0}, RomEntry{0x19, 0xE0B0},
    RomEntry{0x1A, 0xE0C0}, RomEntry{0x0A, 0xE100}, RomEntry{0x0B, 0xE110}, RomEntry{0x0C, 0xE120},
    RomEntry{0x0D, 0xE130}, RomEntry{0x0E, 0xE140}, RomEntry{0x0F, 0xE150},
};

constexpr std::array<uint16_t, 4> kComBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// The parallel port a printer file stands behind (LPT1 of a PC/AT's
// printer adapter); the machine has it only when a printer is configured.
constexpr uint16_t kPrinterBase = 0x378;
constexpr uint16_t kKeyBufferStart = 0x1E;
constexpr uint16_t kKeyBufferEnd = 0x3E;

}  // namespace

FarPtr Bios::HandlerAddress(uint8_t vector) {
  for (const RomEntry& e : kRomEntries) {
    if (e.vector == vector) return MakeFar(kRomSegment, e.offset);
  }
  return FarPtr{};
}

uint32_t Bios::TicksForSeconds(uint32_t seconds) {
  return static_cast<uint32_t>(uint64_t{seconds} * Pit8254::kInputHz / 65536);
}

void Bios::Install(uint8_t vector, const char* name, Handler handler) {
  FarPtr at = HandlerAddress(vector);
  m_.code().Register(at, name, [this, handler](Cpu& cpu) { (this->*handler)(cpu); });
  m_.memory().SetVector(vector, at);
}

void Bios::PowerOn() {
  Memory& mem = m_.memory();
  mem.Write8(IretAddress().ToLinear(), 0xCF);
  for (int v = 0x00; v < 0x20; ++v) mem.SetVector(static_cast<uint8_t>(v), IretAddress());
  for (int v = 0x70; v < 0x78; ++v) mem.SetVector(static_cast<uint8_t>(v), IretAddress());
  // The vectors that point at tables rather than code have none here.
  for (uint8_t v : {0x1D, 0x1E, 0x1F}) mem.SetVector(v, FarPtr{});

  Install(0x05, "bios print screen", &Bios::Int05);
  Install(0x08, "bios timer", &Bios::Int08);
  Install(0x09, "bios keyboard", &Bios::Int09);
  Install(0x10, "bios video", &Bios::Int10);
  Install(0x11, "bios equipment", &Bios::Int11);
  Install(0x12, "bios memory size", &Bios::Int12);
  Install(0x13, "bios disk", &Bios::Int13);
  Install(0x14, "bios serial", &Bios::Int14);
  Install(0x15, "bios system services", &Bios::Int15);
  Install(0x16, "bios keyboard services", &Bios::Int16);
  Install(0x17, "bios printer", &Bios::Int17);
  Install(0x19, "bios bootstrap", &Bios::Int19);
  Install(0x1A, "bios time of day", &Bios::Int1A);
  for (uint8_t v = 0x0A; v <= 0x0F; ++v) Install(v, "bios unexpected irq", &Bios::UnexpectedIrq);

  // Model byte FCh (AT class) and the ROM date, where programs look for them.
  mem.WriteAsciiz(MakeFar(kRomSegment, 0xFFF5), "06/01/94");
  mem.Write8(MakeFar(kRomSegment, 0xFFFE).ToLinear(), 0xFC);

  InitDataArea();
  InitChips();
  InitVideo();
}

void Bios::InitDataArea() {
  BiosDataArea& d = Data();
  d = BiosDataArea{};
  typematicDelay_ = kDefaultTypematicDelay;
  typematicRate_ = kDefaultTypematicRate;
  int comCount = 0;
  for (uint16_t base : kComBases) {
    uint8_t iir = m_.io().Read(static_cast<uint16_t>(base + 2));
    if (iir != 0xFF && (iir & 0x30) == 0) d.comPorts[comCount++] = base;
  }
  // The power-on test lists the printer ports it finds, as it lists the
  // UARTs, and counts them in the equipment word's bits 14-15.
  int lptCount = 0;
  if (!m_.config().printerFile.empty()) d.lptPorts[lptCount++] = kPrinterBase;
  bool mono = m_.config().mono;
  d.equipment =
      static_cast<uint16_t>((mono ? 0x0030 : 0x0020) | (comCount << 9) | (lptCount << 14));
  d.memoryKb = 640;
  d.keyHead = kKeyBufferStart;
  d.keyTail = kKeyBufferStart;
  d.keyBufferStart = kKeyBufferStart;
  d.keyBufferEnd = kKeyBufferEnd;
  d.keyboardType = kEnhancedKeyboard;
  d.tickCount = TicksForSeconds(m_.config().clockStartSeconds % 86400);
  d.vgaFlags = kVgaDefaultLines;
  d.egaSwitches = 0x09;
  d.displayCombo = 0x0B;
  for (auto& t : d.lptTimeouts) t = 20;
  for (auto& t : d.comTimeouts) t = 1;
}

void Bios::InitChips() {
  IoBus& io = m_.io();
  // 8259: edge-triggered, single, ICW4; vectors from 08h; 8086 mode.
  io.Write(Pic8259::kCommandPort, 0x13);
  io.Write(Pic8259::kDataPort, 0x08);
  io.Write(Pic8259::kDataPort, 0x01);
  // Timer and keyboard enabled; the serial lines and the rest are unmasked
  // by their drivers.
  io.Write(Pic8259::kDataPort, 0xB8);
  // 8254 counter 0: both bytes, mode 3, count 0 (65536): 18.2 Hz.
  io.Write(0x43, 0x36);
  io.Write(0x40, 0x00);
  io.Write(0x40, 0x00);
}

void Bios::InitVideo() {
  Cpu& cpu = m_.cpu();
  BiosDataArea& d = Data();
  int rows = m_.config().rows;
  if (rows >= 50) {
    d.vgaFlags = kVgaDefaultLines;
  } else if (rows >= 43) {
    d.vgaFlags = static_cast<uint8_t>(kVgaDefaultLines & ~kVga400Lines);  // 350 lines
  }
  SetVideoMode(cpu, m_.config().mono ? 0x07 : 0x03);
  if (rows >= 43) LoadFont(cpu, 8);
}

void Bios::Wait(Cpu& cpu, Micros us) {
  cpu.Sti();
  Micros target = cpu.Now() + us;
  // An event at the end makes the halts below stop exactly there.
  auto id = cpu.scheduler().At(target, [] {});
  while (cpu.Now() < target) cpu.Halt();
  cpu.scheduler().Cancel(id);
}

void Bios::Int05(Cpu& cpu) {
  Memory& mem = cpu.memory();
  Linear status = kPrintScreenStatus.ToLinear();
  if (mem.Read8(status) == 1) return;  // already printing
  mem.Write8(status, 1);
  cpu.Sti();
  mem.Write8(status, 0xFF);  // no printer answers
}

void Bios::Int08(Cpu& cpu) {
  BiosDataArea& d = Data();
  uint32_t ticks = d.tickCount + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    d.midnight = 1;
  }
  d.tickCount = ticks;
  if (d.motorTimeout != 0 && --d.motorTimeout == 0) d.disketteMotor &= 0xF0;
  cpu.Int(0x1C);
  cpu.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
}

void Bios::Int11(Cpu& cpu) {
  cpu.r.ax = Data().equipment;
}

void Bios::Int12(Cpu& cpu) {
  cpu.r.ax = Data().memoryKb;
}

void Bios::Int13(Cpu& cpu) {
  // No disk is modelled at this level: every call succeeds, taking the
  // configured time with interrupts enabled as a real transfer does.
  if (diskDelayUs_ > 0) Wait(cpu, diskDelayUs_);
  cpu.r.SetAH(0);
  cpu.r.SetCarry(false);
}

void Bios::Int14(Cpu& cpu) {
  SerialService(cpu);
}

void Bios::Int15(Cpu& cpu) {
  switch (cpu.r.AH()) {
    case 0x4F:  // keyboard intercept: process the scan code
      cpu.r.SetCarry(true);
      return;
    case 0x86: {  // wait CX:DX microseconds
      Micros us = (Micros{cpu.r.cx} << 16) | cpu.r.dx;
      Wait(cpu, us);
      cpu.r.SetCarry(false);
      return;
    }
    case 0x88:  // extended memory: reached through the XMS driver only
      cpu.r.ax = 0;
      cpu.r.SetCarry(false);
      return;
    case 0x90:  // device busy / interrupt complete: nothing to do
    case 0x91:
      cpu.r.SetAH(0);
      cpu.r.SetCarry(false);
      return;
    default:
      cpu.r.SetAH(0x86);
      cpu.r.SetCarry(true);
      return;
  }
}

// A printer that is a host file, behind the port the data area lists for
// LPT1 at power-on: always selected and never busy. The port number goes
// through the data area, as on a PC, so a program that swaps the entries
// moves the printer to another LPT number. On any other port, or with no
// file, nothing is attached: printing times out and the status shows it
// busy and not selected.
void Bios::Int17(Cpu& cpu) {
  constexpr uint8_t kTimeOut = 0x01, kSelected = 0x10, kNotBusy = 0x80;
  const std::string& file = m_.config().printerFile;
  const BiosDataArea& d = Data();
  const uint16_t base = cpu.r.dx < std::size(d.lptPorts) ? uint16_t{d.lptPorts[cpu.r.dx]} : 0;
  if (base != kPrinterBase || file.empty()) {
    cpu.r.SetAH(cpu.r.AH() == 0x00 ? kTimeOut : 0x00);
    return;
  }
  if (cpu.r.AH() == 0x00) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    uint8_t c = cpu.r.AL();
    if (fd < 0 || ::write(fd, &c, 1) != 1) {
      if (fd >= 0) ::close(fd);
      cpu.r.SetAH(kTimeOut);
      return;
    }
    ::close(fd);
  }
  cpu.r.SetAH(kSelected | kNotBusy);
}

void Bios::Int19(Cpu&) {
  throw MachineReboot();
}

void Bios::Int1A(Cpu& cpu) {
  BiosDataArea& d = Data();
  auto cmos = [&cpu](uint8_t reg) {
    cpu.Out(0x70, reg);
    return cpu.In(0x71);
  };
  auto setCmos = [&cpu](uint8_t reg, uint8_t v) {
    cpu.Out(0x70, reg);
    cpu.Out(0x71, v);
  };
  switch (cpu.r.AH()) {
    case 0x00: {
      uint32_t ticks = d.tickCount;
      cpu.r.cx = static_cast<uint16_t>(ticks >> 16);
      cpu.r.dx = static_cast<uint16_t>(ticks);
      cpu.r.SetAL(d.midnight);
      d.midnight = 0;
      return;
    }
    case 0x01:
      d.tickCount = (uint32_t{cpu.r.cx} << 16) | cpu.r.dx;
      d.midnight = 0;
      return;
    case 0x02:
      cpu.r.SetCH(cmos(0x04));
      cpu.r.SetCL(cmos(0x02));
      cpu.r.SetDH(cmos(0x00));
      cpu.r.SetDL(0);
      cpu.r.SetCarry(false);
      return;
    case 0x03:
      setCmos(0x04, cpu.r.CH());
      setCmos(0x02, cpu.r.CL());
      setCmos(0x00, cpu.r.DH());
      cpu.r.SetCarry(false);
      return;
    case 0x04:
      cpu.r.SetCH(cmos(0x32));
      cpu.r.SetCL(cmos(0x09));
      cpu.r.SetDH(cmos(0x08));
      cpu.r.SetDL(cmos(0x07));
      cpu.r.SetCarry(false);
      return;
    case 0x05:
      setCmos(0x32, cpu.r.CH());
      setCmos(0x09, cpu.r.CL());
      setCmos(0x08, cpu.r.DH());
      setCmos(0x07, cpu.r.DL());
      cpu.r.SetCarry(false);
      return;
    default:
      cpu.r.SetCarry(true);
      return;
  }
}

void Bios::UnexpectedIrq(Cpu& cpu) {
  // An IRQ with no driver: note which one (0040:006B) and end it, so that it
  // does not block the lines below it.
  cpu.Out(Pic8259::kCommandPort, 0x0B);
  Data().lastInterrupt = cpu.In(Pic8259::kCommandPort);
  cpu.Out(Pic8259::kCommandPort, 0x0A);
  cpu.Out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
}

// Interrupt 14h over the 8250 registers of the port the data area lists.
void Bios::SerialService(Cpu& cpu) {
  int port = cpu.r.dx;
  uint16_t base = port < 4 ? static_cast<uint16_t>(Data().comPorts[port]) : 0;
  if (base == 0) {
    cpu.r.SetAH(0x80);  // time-out: no such port
    return;
  }
  auto lsr = [&] { return cpu.In(static_cast<uint16_t>(base + 5)); };
  auto status = [&] {
    cpu.r.SetAH(lsr());
    cpu.r.SetAL(cpu.In(static_cast<uint16_t>(base + 6)));
  };
  Micros timeoutUs = Micros{Data().comTimeouts[port]} * kMicrosPerSecond;
  auto waitFor = [&](uint8_t bit) {
    Micros deadline = cpu.Now() + timeoutUs;
    cpu.Sti();
    while (true) {
      uint8_t v = lsr();
      if (v & bit) return true;
      if (cpu.Now() >= deadline) return false;
      cpu.IdlePoll();
    }
  };
  switch (cpu.r.AH()) {
    case 0x00: {
      static constexpr std::array<uint16_t, 8> kDivisors = {0x417, 0x300, 0x180, 0xC0,
                                                            0x60,  0x30,  0x18,  0x0C};
      uint16_t divisor = kDivisors[cpu.r.AL() >> 5];
      cpu.Out(static_cast<uint16_t>(base + 3), 0x80);
      cpu.Out(base, static_cast<uint8_t>(divisor));
      cpu.Out(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(divisor >> 8));
      cpu.Out(static_cast<uint16_t>(base + 3), static_cast<uint8_t>(cpu.r.AL() & 0x1F));
      cpu.Out(static_cast<uint16_t>(base + 1), 0x00);
      status();
      return;
    }
    case 0x01: {
      uint8_t ch = cpu.r.AL();
      cpu.Out(static_cast<uint16_t>(base + 4), 0x03);  // DTR and RTS
      if (!waitFor(0x20)) {
        cpu.r.SetAH(static_cast<uint8_t>(lsr() | 0x80));
        return;
      }
      cpu.Out(base, ch);
      cpu.r.SetAH(lsr());
      return;
    }
    case 0x02:
      cpu.Out(static_cast<uint16_t>(base + 4), 0x01);  // DTR
      if (!waitFor(0x01)) {
        cpu.r.SetAH(static_cast<uint8_t>(lsr() | 0x80));
        return;
      }
      cpu.r.SetAH(static_cast<uint8_t>(lsr() & 0x1E));
      cpu.r.SetAL(cpu.In(base));
      return;
    case 0x03:
      status();
      return;
    default:
      return;
  }
}

}  // namespace pc
