// The console: keyboard input through the BIOS keyboard service (with
// interrupt 28h while DOS waits), output through interrupt 29h, the Ctrl-C
// check through interrupt 23h, line editing, and functions 01h-0Ch.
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

constexpr uint8_t kCtrlC = 0x03;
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

int Dos::RedirectedFile(uint16_t handle) {
  int index = OpenFileOfHandle(handle);
  if (index < 0) return -1;
  const Device* d = DeviceOf(index);
  if (d && d->kind == Device::Kind::Console) return -1;
  return d || DiskFileOf(index) ? index : -1;
}

uint8_t Dos::ReadStandardInput(bool checkBreak, bool* atEnd) {
  if (atEnd) *atEnd = false;
  int index = RedirectedFile(0);
  if (index < 0) return ReadConsoleChar(checkBreak);
  if (checkBreak) CheckBreak();
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  uint16_t done = 0;
  if (ReadOpenFile(index, byte, 1, done) != DosError::None || done == 0) {
    if (atEnd) *atEnd = true;
    return kCtrlZ;
  }
  // A Ctrl-C byte in a file is data; the keyboard is where Ctrl-C is typed.
  return mem_.Read8(byte);
}

bool Dos::StandardInputReady() {
  int index = RedirectedFile(0);
  if (index < 0) return kernel_.Vars().pendingScanCode || KeyAvailable();
  if (const HostFile* disk = DiskFileOf(index)) {
    struct stat st {};
    return fstat(disk->fd, &st) == 0 &&
           kernel_.OpenFile(index).position < static_cast<uint64_t>(st.st_size);
  }
  const Device* d = DeviceOf(index);
  return d && d->kind == Device::Kind::Custom;
}

void Dos::StandardOutput(uint8_t ch) {
  int index = RedirectedFile(1);
  if (index < 0) {
    ConsoleOut(ch);
    return;
  }
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, ch);
  uint16_t done = 0;
  WriteOpenFile(index, byte, 1, done);
}

uint8_t Dos::ReadConsoleChar(bool checkBreak) {
  DosVariables& v = kernel_.Vars();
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
  DosVariables& v = kernel_.Vars();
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
  if (!kernel_.Context()) EndProgram(0, EndKind::CtrlC);
  Regs entry = kernel_.Context()->entry;
  kernel_.InDosFlag() = kernel_.Context()->inDosAtEntry;
  cpu_.r = entry;
  cpu_.Int(0x23);
  // A handler that returns with carry set asks for the program's end.
  if (cpu_.r.Carry()) EndProgram(0, EndKind::CtrlC);
  throw RestartCall{};
}

void Dos::BufferedInput(FarPtr buffer, LineSource source) {
  uint8_t max = mem_.Read8(buffer);
  if (max == 0) return;
  bool forHandle = source == LineSource::Console;
  uint8_t count = 0;
  auto at = [&](uint8_t i) { return buffer.Plus(static_cast<uint16_t>(2 + i)); };
  auto out = [&](uint8_t c) {
    if (forHandle) {
      ConsoleOut(c);
    } else {
      StandardOutput(c);
    }
  };
  auto outText = [&](std::string_view text) {
    for (char c : text) out(static_cast<uint8_t>(c));
  };
  auto echo = [&](uint8_t c) {
    if (c < 0x20) {
      out('^');
      out(static_cast<uint8_t>(c + '@'));
    } else {
      out(c);
    }
  };
  auto end = [&] {
    mem_.Write8(at(count), '\r');
    mem_.Write8(buffer.Plus(1), count);
    out('\r');
    if (forHandle) out('\n');
  };
  while (true) {
    bool atEnd = false;
    uint8_t c = forHandle ? ReadConsoleChar(true) : ReadStandardInput(true, &atEnd);
    if (atEnd) {
      // The end of a redirected input ends the line; an empty one says so
      // with Ctrl-Z, as a file's end marker would.
      if (count == 0 && max > 1) mem_.Write8(at(count++), kCtrlZ);
      end();
      return;
    }
    if (c == 0) {
      // From the keyboard, an extended key: F6 types Ctrl+Z (the end of a
      // text, as COPY CON needs it); the others edit nothing here. A zero
      // from a redirected input has no scan code after it.
      if (RedirectedFile(0) >= 0 && !forHandle) continue;
      constexpr uint8_t kF6ScanCode = 0x40;
      if (ReadConsoleChar(false) != kF6ScanCode) continue;
      c = kCtrlZ;
    }
    if (c == '\r') {
      end();
      return;
    }
    if (c == '\b' || c == 0x7F) {
      if (count == 0) continue;
      --count;
      uint8_t gone = mem_.Read8(at(count));
      int width = gone < 0x20 ? 2 : 1;
      for (int i = 0; i < width; ++i) outText("\b \b");
      continue;
    }
    if (c == 0x1B) {  // Esc: the line starts again below
      outText("\\\r\n");
      count = 0;
      continue;
    }
    if (c == '\n') continue;
    if (count + 1 >= max) {
      out(0x07);
      continue;
    }
    mem_.Write8(at(count++), c);
    echo(c);
  }
}

// Reading handle 0 from CON gives a whole edited line, then hands it out in
// pieces until it is used up, as DOS's cooked console does.
uint16_t Dos::ReadConsoleHandle(FarPtr buffer, uint16_t count) {
  DosVariables& v = kernel_.Vars();
  FarPtr line = MakeFar(kSegment, kConsoleLine);
  if (v.conLinePosition >= v.conLineLength) {
    mem_.Write8(line, 128);
    BufferedInput(line, LineSource::Console);
    uint8_t n = mem_.Read8(line.Plus(1));
    mem_.Write8(line.Plus(static_cast<uint16_t>(2 + n)), '\r');
    mem_.Write8(line.Plus(static_cast<uint16_t>(3 + n)), '\n');
    v.conLineLength = static_cast<uint16_t>(n + 2);
    v.conLinePosition = 0;
    // A line that starts with Ctrl-Z ends the input: the read gives nothing.
    if (n > 0 && mem_.Read8(line.Plus(2)) == kCtrlZ) {
      v.conLinePosition = v.conLineLength;
      return 0;
    }
  }
  uint16_t done = 0;
  while (done < count && v.conLinePosition < v.conLineLength) {
    mem_.Write8(buffer.Plus(done++),
                mem_.Read8(line.Plus(static_cast<uint16_t>(2 + v.conLinePosition))));
    v.conLinePosition += 1;
  }
  return done;
}

DosError Dos::ReadCharEcho(Regs& r) {
  uint8_t c = ReadStandardInput(true);
  if (c) StandardOutput(c);
  r.SetAL(c);
  return DosError::None;
}

DosError Dos::WriteChar(Regs& r) {
  CheckBreak();
  StandardOutput(r.DL());
  return DosError::None;
}

// AUX waits for its byte; Ctrl-C still ends the wait. A port the BIOS does
// not have (or no serial service at all) gives Ctrl-Z at once.
DosError Dos::AuxInput(Regs& r) {
  const Device& aux = devices_[static_cast<size_t>(DeviceNamed("AUX"))];
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, kCtrlZ);
  while (!mem_.Vector(0x14).IsNull()) {
    CheckBreak();
    Regs saved = cpu_.r;
    cpu_.r.ax = 0x0300;
    cpu_.r.dx = aux.port;
    cpu_.Int(0x14);
    bool noPort = cpu_.r.ax == 0x8000;
    cpu_.r = saved;
    if (noPort || PortRead(aux, byte, 1) == 1) break;
    cpu_.IdlePoll();
  }
  r.SetAL(mem_.Read8(byte));
  return DosError::None;
}

DosError Dos::AuxOutput(Regs& r) {
  CheckBreak();
  return WriteDeviceByte("AUX", r.DL());
}

DosError Dos::PrinterOutput(Regs& r) {
  CheckBreak();
  return WriteDeviceByte("PRN", r.DL());
}

DosError Dos::WriteDeviceByte(const char* name, uint8_t value) {
  FarPtr byte = MakeFar(kSegment, kVariables + offsetof(DosVariables, ioByte));
  mem_.Write8(byte, value);
  uint16_t done = 0;
  DeviceWrite(devices_[static_cast<size_t>(DeviceNamed(name))], byte, 1, done);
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
  CheckBreak();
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
  BufferedInput(MakeFar(r.ds, r.dx), LineSource::StandardInput);
  return DosError::None;
}

DosError Dos::InputStatus(Regs& r) {
  CheckBreak();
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
    while (KeyAvailable()) ReadKeyNow();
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
