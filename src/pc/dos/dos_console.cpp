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
#include <utility>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

DosFunctionRows DosConsole::Functions() {
  // They answer in registers alone and check Ctrl-C themselves.
  constexpr auto character = [](uint8_t ah, DosHandler serve) {
    return DosFunction{ah, serve, Reports::RegistersOnly, InDosCount::Counted, BreakCheck::Skipped};
  };
  static constexpr DosFunction kRows[] = {
      character(0x01, Serve<&DosConsole::ReadCharEcho>),
      character(0x02, Serve<&DosConsole::WriteChar>),
      character(0x03, Serve<&DosConsole::AuxInput>),
      character(0x04, Serve<&DosConsole::AuxOutput>),
      character(0x05, Serve<&DosConsole::PrinterOutput>),
      character(0x06, Serve<&DosConsole::DirectConsole>),
      character(0x07, Serve<&DosConsole::ReadCharRaw>),
      character(0x08, Serve<&DosConsole::ReadCharChecked>),
      character(0x09, Serve<&DosConsole::WriteString>),
      character(0x0A, Serve<&DosConsole::ReadLine>),
      character(0x0B, Serve<&DosConsole::InputStatus>),
      character(0x0C, Serve<&DosConsole::FlushAndRead>),
  };
  return kRows;
}

int DosConsole::RedirectedFile(uint16_t handle) {
  int index = files_.OpenFileOfHandle(handle);
  if (index < 0) return -1;
  const Device* d = files_.DeviceOf(index);
  if (d && d->kind == Device::Kind::Console) return -1;
  return d || files_.DiskFileOf(index) ? index : -1;
}

uint8_t DosConsole::ReadStandardInput(bool checkBreak, bool* atEnd) {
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

bool DosConsole::StandardInputReady() {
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

void DosConsole::StandardOutput(uint8_t ch) {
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

DosError DosConsole::ReadCharEcho(Regs& r) {
  uint8_t c = ReadStandardInput(true);
  if (c) StandardOutput(c);
  r.SetAL(c);
  return DosError::None;
}

DosError DosConsole::WriteChar(Regs& r) {
  terminal_.CheckBreak();
  StandardOutput(r.DL());
  return DosError::None;
}

// AUX waits for its byte; Ctrl-C still ends the wait. A port the BIOS does
// not have (or no serial service at all) gives Ctrl-Z at once.
DosError DosConsole::AuxInput(Regs& r) {
  const Device& aux = devices_.At(static_cast<size_t>(devices_.Named("AUX")));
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

DosError DosConsole::AuxOutput(Regs& r) {
  terminal_.CheckBreak();
  return WriteDeviceByte("AUX", r.DL());
}

DosError DosConsole::PrinterOutput(Regs& r) {
  terminal_.CheckBreak();
  return WriteDeviceByte("PRN", r.DL());
}

DosError DosConsole::WriteDeviceByte(const char* name, uint8_t value) {
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, value);
  uint16_t done = 0;
  devices_.Write(devices_.At(static_cast<size_t>(devices_.Named(name))), byte, 1, done);
  return DosError::None;
}

DosError DosConsole::DirectConsole(Regs& r) {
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

DosError DosConsole::ReadCharRaw(Regs& r) {
  r.SetAL(ReadStandardInput(false));
  return DosError::None;
}

DosError DosConsole::ReadCharChecked(Regs& r) {
  r.SetAL(ReadStandardInput(true));
  return DosError::None;
}

DosError DosConsole::WriteString(Regs& r) {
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

DosError DosConsole::ReadLine(Regs& r) {
  terminal_.EditLine(MakeFar(r.ds, r.dx), standardLine_);
  return DosError::None;
}

DosError DosConsole::InputStatus(Regs& r) {
  terminal_.CheckBreak();
  bool ready = StandardInputReady();
  r.SetAL(ready ? 0xFF : 0x00);
  if (!ready) cpu_.IdlePoll();
  return DosError::None;
}

// Only the keyboard has a type-ahead to throw away; a redirected input
// keeps its place.
DosError DosConsole::FlushAndRead(Regs& r) {
  if (RedirectedFile(0) < 0) {
    kernel_.Vars().pendingScanCode = 0;
    while (terminal_.KeyAvailable()) terminal_.ReadKeyNow();
  }
  // The input functions 0Ch goes on to; any other number reads nothing.
  using Read = DosError (DosConsole::*)(Regs&);
  static constexpr std::pair<uint8_t, Read> kReads[] = {{0x01, &DosConsole::ReadCharEcho},
                                                        {0x06, &DosConsole::DirectConsole},
                                                        {0x07, &DosConsole::ReadCharRaw},
                                                        {0x08, &DosConsole::ReadCharChecked},
                                                        {0x0A, &DosConsole::ReadLine}};
  for (const auto& [ah, read] : kReads) {
    if (ah == r.AL()) {
      r.SetAH(ah);
      return (this->*read)(r);
    }
  }
  r.SetAL(0);
  return DosError::None;
}

}  // namespace pc
