// The console functions 01h-0Ch, over the terminal (dos_terminal.h).
//
// The character functions read standard input (handle 0) and write standard
// output (handle 1) as DOS 2 and later do, so a program's console calls
// follow its redirection; only when a handle leads to CON do they reach the
// keyboard and the screen. A redirected input at its end gives Ctrl-Z
// (1Ah), and a line read from it ends there rather than waiting for more.
// The auxiliary and printer functions (03h-05h) reach AUX and PRN.
#include <sys/stat.h>

#include <cstddef>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

Dos::FunctionRows Dos::ConsoleFunctions() {
  // They answer in registers alone and check Ctrl-C themselves.
  constexpr auto character = [](uint8_t ah, DosHandler serve) {
    return Function{ah, serve, Reports::RegistersOnly, InDosCount::Counted, BreakCheck::Skipped};
  };
  static constexpr Function kRows[] = {
      character(0x01, Serve<&Dos::ReadCharEcho>),  character(0x02, Serve<&Dos::WriteChar>),
      character(0x03, Serve<&Dos::AuxInput>),      character(0x04, Serve<&Dos::AuxOutput>),
      character(0x05, Serve<&Dos::PrinterOutput>), character(0x06, Serve<&Dos::DirectConsole>),
      character(0x07, Serve<&Dos::ReadCharRaw>),   character(0x08, Serve<&Dos::ReadCharChecked>),
      character(0x09, Serve<&Dos::WriteString>),   character(0x0A, Serve<&Dos::ReadLine>),
      character(0x0B, Serve<&Dos::InputStatus>),   character(0x0C, Serve<&Dos::FlushAndRead>),
  };
  return kRows;
}

int Dos::RedirectedFile(uint16_t handle) {
  int index = files_.OpenFileOfHandle(handle);
  if (index < 0) return -1;
  const Device* d = files_.DeviceOf(index);
  if (d && d->kind == Device::Kind::Console) return -1;
  return d || files_.DiskFileOf(index) ? index : -1;
}

uint8_t Dos::ReadStandardInput(bool checkBreak, bool* atEnd) {
  if (atEnd) *atEnd = false;
  int index = RedirectedFile(0);
  if (index < 0) return terminal_.ReadConsoleChar(checkBreak);
  if (checkBreak) terminal_.CheckBreak();
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  uint16_t done = 0;
  if (files_.ReadOpenFile(index, byte, 1, done) != DosError::None || done == 0) {
    if (atEnd) *atEnd = true;
    return kCtrlZ;
  }
  // A Ctrl-C byte in a file is data; the keyboard is where Ctrl-C is typed.
  return mem_.Read8(byte);
}

bool Dos::StandardInputReady() {
  int index = RedirectedFile(0);
  if (index < 0) return kernel_.Vars().pendingScanCode || terminal_.KeyAvailable();
  if (const DosFiles::HostFile* disk = files_.DiskFileOf(index)) {
    struct stat st {};
    return fstat(disk->fd, &st) == 0 &&
           kernel_.OpenFile(index).position < static_cast<uint64_t>(st.st_size);
  }
  const Device* d = files_.DeviceOf(index);
  return d && d->kind == Device::Kind::Custom;
}

void Dos::StandardOutput(uint8_t ch) {
  int index = RedirectedFile(1);
  if (index < 0) {
    terminal_.ConsoleOut(ch);
    return;
  }
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, ch);
  uint16_t done = 0;
  files_.WriteOpenFile(index, byte, 1, done);
}

DosError Dos::ReadCharEcho(Regs& r) {
  uint8_t c = ReadStandardInput(true);
  if (c) StandardOutput(c);
  r.SetAL(c);
  return DosError::None;
}

DosError Dos::WriteChar(Regs& r) {
  terminal_.CheckBreak();
  StandardOutput(r.DL());
  return DosError::None;
}

// AUX waits for its byte; Ctrl-C still ends the wait. A port the BIOS does
// not have (or no serial service at all) gives Ctrl-Z at once.
DosError Dos::AuxInput(Regs& r) {
  const Device& aux = devices_.At(static_cast<size_t>(devices_.DeviceNamed("AUX")));
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, kCtrlZ);
  while (!mem_.Vector(0x14).IsNull()) {
    terminal_.CheckBreak();
    Regs saved = cpu_.r;
    cpu_.r.ax = 0x0300;
    cpu_.r.dx = aux.port;
    cpu_.Int(0x14);
    bool noPort = cpu_.r.ax == 0x8000;
    cpu_.r = saved;
    if (noPort || devices_.PortRead(aux, byte, 1) == 1) break;
    cpu_.IdlePoll();
  }
  r.SetAL(mem_.Read8(byte));
  return DosError::None;
}

DosError Dos::AuxOutput(Regs& r) {
  terminal_.CheckBreak();
  return WriteDeviceByte("AUX", r.DL());
}

DosError Dos::PrinterOutput(Regs& r) {
  terminal_.CheckBreak();
  return WriteDeviceByte("PRN", r.DL());
}

DosError Dos::WriteDeviceByte(const char* name, uint8_t value) {
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, value);
  uint16_t done = 0;
  devices_.DeviceWrite(devices_.At(static_cast<size_t>(devices_.DeviceNamed(name))), byte, 1, done);
  return DosError::None;
}

DosError Dos::DirectConsole(Regs& r) {
  if (r.DL() != 0xFF) {
    StandardOutput(r.DL());
    return DosError::None;
  }
  if (StandardInputReady()) {
    r.SetAL(ReadStandardInput(false));
    r.SetZeroFlag(false);
  } else {
    r.SetAL(0);
    r.SetZeroFlag(true);
    cpu_.IdlePoll();
  }
  return DosError::None;
}

DosError Dos::ReadCharRaw(Regs& r) {
  r.SetAL(ReadStandardInput(false));
  return DosError::None;
}

DosError Dos::ReadCharChecked(Regs& r) {
  r.SetAL(ReadStandardInput(true));
  return DosError::None;
}

DosError Dos::WriteString(Regs& r) {
  terminal_.CheckBreak();
  FarPtr p = MakeFar(r.ds, r.dx);
  for (uint32_t i = 0; i < 0xFFFF; ++i) {
    uint8_t c = mem_.Read8(p.Plus(static_cast<uint16_t>(i)));
    if (c == '$') break;
    StandardOutput(c);
  }
  r.SetAL('$');
  return DosError::None;
}

DosError Dos::ReadLine(Regs& r) {
  terminal_.EditLine(MakeFar(r.ds, r.dx), standardLine_);
  return DosError::None;
}

DosError Dos::InputStatus(Regs& r) {
  terminal_.CheckBreak();
  bool ready = StandardInputReady();
  r.SetAL(ready ? 0xFF : 0x00);
  if (!ready) cpu_.IdlePoll();
  return DosError::None;
}

// Only the keyboard has a type-ahead to throw away; a redirected input
// keeps its place.
DosError Dos::FlushAndRead(Regs& r) {
  if (RedirectedFile(0) < 0) {
    kernel_.Vars().pendingScanCode = 0;
    while (terminal_.KeyAvailable()) terminal_.ReadKeyNow();
  }
  uint8_t next = r.AL();
  if (next == 0x01 || next == 0x06 || next == 0x07 || next == 0x08 || next == 0x0A) {
    r.SetAH(next);
    return Functions()[next].serve(*this, r);
  }
  r.SetAL(0);
  return DosError::None;
}

}  // namespace pc
