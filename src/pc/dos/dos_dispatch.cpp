// The interrupt 21h dispatcher: one table from function number (AH) to its
// handler, assembled from every service family's rows.
//
// The dispatcher keeps InDOS, the break check and the carry flag for all
// functions, so a handler only unpacks registers and returns a DOS error; an
// error reaches the caller as carry set, the code in AX and the extended
// error for 59h. A number no family serves answers "invalid function" and is
// logged the first time a program asks for it.
#include <cstdio>
#include <stdexcept>

#include "pc/dos/dos.h"

namespace pc {

const Dos::FunctionTable& Dos::Functions() {
  static const FunctionTable table = [] {
    FunctionTable t;
    for (size_t ah = 0; ah < t.size(); ++ah) {
      t[ah].ah = static_cast<uint8_t>(ah);
      t[ah].serve = Serve<&Dos::UnknownFunction>;
      // The character functions (up to 0Ch) check Ctrl-C as they read and
      // write, served or not.
      if (ah <= 0x0C) t[ah].breakCheck = BreakCheck::Skipped;
    }
    // The families are named here rather than registering themselves: a
    // static library would drop an object file nothing refers to.
    for (FunctionRows rows :
         {DosConsole::Functions(), DosFiles::Functions(), DosDirectories::Functions(),
          DosProcess::Functions(), DosSystem::Functions(), DosFcb::Functions(),
          DosCountry::Functions()}) {
      for (const Function& f : rows) {
        if (t[f.ah].serve != Serve<&Dos::UnknownFunction>) {
          throw std::logic_error("two DOS families serve the same function");
        }
        t[f.ah] = f;
      }
    }
    return t;
  }();
  return table;
}

void Dos::SetFunctionExtension(uint8_t ah, CodeFn handler) {
  extensions_[ah] = std::move(handler);
}

DosError Dos::UnknownFunction(Regs& r) {
  uint8_t ah = r.AH();
  if (reportedUnknown_.insert(ah).second) {
    char text[48];
    std::snprintf(text, sizeof text, "dos function %02Xh not supported", ah);
    machine_.log().Log(text);
  }
  return DosError::InvalidFunction;
}

void Dos::Int21(Cpu& cpu) {
  uint8_t ah = cpu.r.AH();
  if (extensions_[ah]) {
    extensions_[ah](cpu);
    return;
  }
  // DOS 2's OEM functions go to the handler function F8h set, with the
  // caller's registers and its interrupt frame.
  FarPtr oem = kernel_.Vars().oemHandler;
  if (ah >= 0xF9 && !oem.IsNull()) {
    cpu.JumpFar(oem);
    return;
  }
  const Function& f = Functions()[ah];
  bool counts = f.inDos == InDosCount::Counted;
  CallContext ctx{cpu.r, kernel_.InDosFlag()};
  CallContext* outer = kernel_.Context();
  kernel_.SetContext(&ctx);
  struct Restore {
    Dos& dos;
    CallContext* outer;
    ~Restore() { dos.kernel_.SetContext(outer); }
  } restore{*this, outer};
  while (true) {
    try {
      if (counts) kernel_.InDosFlag() = static_cast<uint8_t>(ctx.inDosAtEntry + 1);
      if (f.breakCheck == BreakCheck::Before && kernel_.Vars().breakChecking)
        terminal_.CheckBreak();
      DosError e = f.serve(*this, cpu.r);
      if (counts) kernel_.InDosFlag() = ctx.inDosAtEntry;
      if (f.reports == Reports::CarryAndAx) {
        cpu.r.SetCarry(e != DosError::None);
        if (e != DosError::None) {
          cpu.r.ax = static_cast<uint16_t>(e);
          kernel_.Vars().lastError = static_cast<uint16_t>(e);
        }
      }
      return;
    } catch (const RestartCall&) {
      cpu.r = ctx.entry;
    }
  }
}

}  // namespace pc
