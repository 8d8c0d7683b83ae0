// Ending a program: the exit procedure chain, Halt, run-time errors and
// terminate-and-stay-resident, the stop for good.
#include "pc/runtime/runtime.h"

#include <cstdio>
#include <string>

namespace pc {

namespace {

constexpr int kMaxExitProcedures = 4096;  // a chain longer than this loops

}  // namespace

FarPtr Runtime::ExitProc() {
  return Data().exitProc;
}
void Runtime::SetExitProc(FarPtr proc) {
  Data().exitProc = proc;
}
uint8_t Runtime::ExitCode() {
  return static_cast<uint8_t>(Data().exitCode);
}

uint16_t Runtime::IoResult() {
  uint16_t result = Data().inOutRes;
  Data().inOutRes = 0;
  return result;
}

void Runtime::Halt(uint8_t exitCode) {
  RuntimeData& d = Data();
  d.exitCode = exitCode;
  for (int n = 0;; ++n) {
    FarPtr proc = d.exitProc;
    if (proc.IsNull()) break;
    if (n == kMaxExitProcedures) cpu().Fault("exit procedure chain does not end");
    d.exitProc = FarPtr{};
    cpu().CallFar(proc);
  }
  RestoreVectors();
  FarPtr at = d.errorAddr;
  if (!at.IsNull()) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %u at %04X:%04X.",
                  static_cast<unsigned>(d.exitCode & 0xFF),
                  static_cast<unsigned>(static_cast<uint16_t>(at.segment - LoadSegment())),
                  static_cast<unsigned>(at.offset));
    // On a line of its own: a new line first unless the cursor is at the
    // start of one.
    bool atLineStart = true;
    if (!memory().Vector(0x10).IsNull()) {
      Regs saved = cpu().r;
      cpu().r.ax = 0x0300;
      cpu().r.bx = 0;
      cpu().Int(0x10);
      atLineStart = cpu().r.DL() == 0;
      cpu().r = saved;
    }
    if (!atLineStart) Write("\r\n");
    WriteLine(text);
  }
  EndProgram(static_cast<uint8_t>(d.exitCode));
}

void Runtime::RunError(uint8_t code) {
  RunError(code, FarPtr{cpu().r.ip, cpu().r.cs});
}

void Runtime::RunError(uint8_t code, FarPtr at) {
  // A nil address would read as "no error"; the first byte of the IVT is
  // never program code.
  Data().errorAddr = at.IsNull() ? FarPtr{1, 0} : at;
  Halt(code);
}

void Runtime::EndProgram(uint8_t exitCode) {
  cpu().r.ax = static_cast<uint16_t>(0x4C00 | exitCode);
  cpu().Int(0x21);
  cpu().Fault("DOS returned from terminate (function 4Ch)");
}

void Runtime::Keep(uint8_t exitCode, uint16_t paragraphs) {
  RestoreVectors();
  cpu().r.ax = static_cast<uint16_t>(0x3100 | exitCode);
  cpu().r.dx = paragraphs;
  cpu().Int(0x21);
  cpu().Fault("DOS returned from terminate and stay resident (function 31h)");
}

void Runtime::Hang(std::string_view why) {
  Log(std::string("hang ").append(why));
  for (;;) {
    cpu().Sti();
    cpu().Halt();
  }
}

}  // namespace pc
