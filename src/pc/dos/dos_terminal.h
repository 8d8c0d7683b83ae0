// The console as DOS drives it: keys through the BIOS keyboard service
// (interrupt 28h while it waits), characters through interrupt 29h with
// the column DOS keeps for tabs, the Ctrl-C check through interrupt 23h,
// the line editor, CON's cooked reads, which hand out an edited line in
// pieces, interrupt 29h itself and DOS's own critical-error handler. Needs
// only the kernel; the console functions (DosConsole) and the CON device
// stand on it.
#pragma once

#include <string_view>

#include "pc/dos/dos_kernel.h"

namespace pc {

// What the line editor reads keys from and echoes to: the console itself,
// or standard input and output (function 0Ah), which follow redirection.
class LineStream {
 public:
  // The next character, Ctrl-C checked; `atEnd` when a redirected input has
  // run out.
  virtual uint8_t Read(bool& atEnd) = 0;
  virtual void Echo(uint8_t ch) = 0;
  // Whether a zero read is an extended key with its scan code to follow, as
  // from the keyboard; a redirected input's zero is only a zero.
  virtual bool HasExtendedKeys() = 0;
  // A line read from CON ends with CR LF on the screen, 0Ah's with CR.
  virtual bool EchoesLineFeed() = 0;

 protected:
  ~LineStream() = default;
};

class DosTerminal : DosFamily {
 public:
  explicit DosTerminal(DosKernel& kernel) : DosFamily(kernel), console_(*this) {}

  bool KeyAvailable(uint16_t* key = nullptr);
  uint16_t ReadKeyNow();
  // Waits for a key, calling interrupt 28h meanwhile.
  uint16_t WaitKey();
  // A character from the keyboard; an extended key gives 0, then its scan
  // code. Ctrl-C ends or restarts the call when `checkBreak`.
  uint8_t ReadConsoleChar(bool checkBreak);
  void ConsoleOut(uint8_t ch);
  void ConsoleOut(std::string_view text);
  // A Ctrl-C waiting in the keyboard buffer is taken and acted on.
  void CheckBreak();
  // "^C", then interrupt 23h: the program ends, or the call starts again.
  [[noreturn]] void CtrlC();
  // Edits a line into the buffer function 0Ah describes (its size, the
  // count, the characters and CR).
  void EditLine(FarPtr buffer, LineStream& stream);
  // A read of CON: an edited line, handed out until it is used up.
  uint16_t ReadConsoleHandle(FarPtr buffer, uint16_t count);
  // Interrupt 29h, DOS's fast console output: a character through the
  // video BIOS's teletype.
  void Int29(Cpu& cpu);
  // DOS's own critical-error handler (interrupt 24h), until the shell
  // installs one: the error, then Abort, Retry, Ignore or Fail as offered.
  void Int24(Cpu& cpu);

 private:
  // The keyboard and the screen themselves, as CON's reads edit a line.
  class ConsoleLine : public LineStream {
   public:
    explicit ConsoleLine(DosTerminal& terminal) : terminal_(terminal) {}
    uint8_t Read(bool&) override { return terminal_.ReadConsoleChar(true); }
    void Echo(uint8_t ch) override { terminal_.ConsoleOut(ch); }
    bool HasExtendedKeys() override { return true; }
    bool EchoesLineFeed() override { return true; }

   private:
    DosTerminal& terminal_;
  };
  ConsoleLine console_;
};

}  // namespace pc
