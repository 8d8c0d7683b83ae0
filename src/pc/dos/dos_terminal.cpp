// The keyboard, the screen, Ctrl-C and the line editor (dos_terminal.h).
#include "pc/dos/dos_terminal.h"

#include <cctype>
#include <string>

#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

bool DosTerminal::KeyAvailable(uint16_t* key) {
  Regs saved = cpu_.r;
  cpu_.r.SetAH(0x01);
  cpu_.Int(0x16);
  bool available = !cpu_.r.ZeroFlag();
  if (key) *key = cpu_.r.ax;
  cpu_.r = saved;
  return available;
}

uint16_t DosTerminal::ReadKeyNow() {
  Regs saved = cpu_.r;
  cpu_.r.SetAH(0x00);
  cpu_.Int(0x16);
  uint16_t key = cpu_.r.ax;
  cpu_.r = saved;
  return key;
}

uint16_t DosTerminal::WaitKey() {
  while (!KeyAvailable()) {
    // DOS lets resident programs work while it waits for a key.
    Regs saved = cpu_.r;
    cpu_.Int(0x28);
    cpu_.r = saved;
    cpu_.IdlePoll();
  }
  return ReadKeyNow();
}

uint8_t DosTerminal::ReadConsoleChar(bool checkBreak) {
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

void DosTerminal::ConsoleOut(uint8_t ch) {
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

void DosTerminal::ConsoleOut(std::string_view text) {
  for (char c : text) ConsoleOut(static_cast<uint8_t>(c));
}

void DosTerminal::CheckBreak() {
  uint16_t key = 0;
  if (KeyAvailable(&key) && static_cast<uint8_t>(key) == kCtrlC) {
    ReadKeyNow();
    CtrlC();
  }
}

void DosTerminal::CtrlC() {
  ConsoleOut("^C\r\n");
  if (!kernel_.Context()) kernel_.EndProgram(0, EndKind::CtrlC);
  Regs entry = kernel_.Context()->entry;
  kernel_.InDosFlag() = kernel_.Context()->inDosAtEntry;
  cpu_.r = entry;
  cpu_.Int(0x23);
  // A handler that returns with carry set asks for the program's end.
  if (cpu_.r.Carry()) kernel_.EndProgram(0, EndKind::CtrlC);
  throw RestartCall{};
}

void DosTerminal::EditLine(FarPtr buffer, LineStream& stream) {
  uint8_t max = mem_.Read8(buffer);
  if (max == 0) return;
  uint8_t count = 0;
  auto at = [&](uint8_t i) { return buffer.Plus(static_cast<uint16_t>(2 + i)); };
  auto out = [&](uint8_t c) { stream.Echo(c); };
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
    if (stream.EchoesLineFeed()) out('\n');
  };
  while (true) {
    bool atEnd = false;
    uint8_t c = stream.Read(atEnd);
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
      if (!stream.HasExtendedKeys()) continue;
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
uint16_t DosTerminal::ReadConsoleHandle(FarPtr buffer, uint16_t count) {
  DosVariables& v = kernel_.Vars();
  FarPtr line = MakeFar(kSegment, kConsoleLine);
  if (v.conLinePosition >= v.conLineLength) {
    mem_.Write8(line, 128);
    EditLine(line, console_);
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

void DosTerminal::Int29(Cpu& cpu) {
  Regs saved = cpu.r;
  cpu.r.SetAH(0x0E);
  cpu.r.bx = 0x0007;
  cpu.Int(0x10);
  cpu.r = saved;
}

// DOS's own critical-error handler, used until the shell installs one.
void DosTerminal::Int24(Cpu& cpu) {
  Regs saved = cpu.r;
  uint8_t flags = saved.AH();
  if (!kernel_.DosAtLeast(3, 0)) flags |= 0x30;  // DOS 2 always offers retry and ignore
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
