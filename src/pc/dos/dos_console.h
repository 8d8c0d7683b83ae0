// The console functions 01h-0Ch: characters and lines through standard
// input and output, so they follow a program's redirection, the keyboard and
// the screen (the terminal) where a handle leads to CON, and AUX and PRN for
// 03h-05h. Needs the kernel, the terminal, the devices and the files.
#pragma once

#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_terminal.h"

namespace pc {

class DosConsole : DosFamily {
 public:
  DosConsole(DosKernel& kernel, DosTerminal& terminal, DosDevices& devices, DosFiles& files)
      : DosFamily(kernel),
        terminal_(terminal),
        devices_(devices),
        files_(files),
        standardLine_(*this) {}

  static DosFunctionRows Functions();

 private:
  using Device = DosDevice;
  // Standard input and output as the line editor reads and echoes them.
  class StandardLine : public LineStream {
   public:
    explicit StandardLine(DosConsole& console) : console_(console) {}
    uint8_t Read(bool& atEnd) override { return console_.ReadStandardInput(true, &atEnd); }
    void Echo(uint8_t ch) override { console_.StandardOutput(ch); }
    bool HasExtendedKeys() override { return console_.RedirectedFile(0) < 0; }
    bool EchoesLineFeed() override { return false; }

   private:
    DosConsole& console_;
  };

  // The open file a standard handle leads to, or -1 for CON (or none).
  int RedirectedFile(uint16_t handle);
  uint8_t ReadStandardInput(bool checkBreak, bool* atEnd = nullptr);
  bool StandardInputReady();
  void StandardOutput(uint8_t ch);
  DosError WriteDeviceByte(const char* name, uint8_t value);
  DosError ReadCharEcho(Regs& r);     // 01h
  DosError WriteChar(Regs& r);        // 02h
  DosError AuxInput(Regs& r);         // 03h
  DosError AuxOutput(Regs& r);        // 04h
  DosError PrinterOutput(Regs& r);    // 05h
  DosError DirectConsole(Regs& r);    // 06h
  DosError ReadCharRaw(Regs& r);      // 07h
  DosError ReadCharChecked(Regs& r);  // 08h
  DosError WriteString(Regs& r);      // 09h
  DosError ReadLine(Regs& r);         // 0Ah
  DosError InputStatus(Regs& r);      // 0Bh
  DosError FlushAndRead(Regs& r);     // 0Ch

  DosTerminal& terminal_;
  DosDevices& devices_;
  DosFiles& files_;
  StandardLine standardLine_;
};

}  // namespace pc
