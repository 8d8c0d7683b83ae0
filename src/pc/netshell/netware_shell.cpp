#include "pc/netshell/netware_shell.h"

#include "pc/dos/dos.h"

namespace pc {

void NetWareShell::PowerOn() {
  if (auto* dos = machine_.Find<Dos>()) {
    dos->SetFunctionExtension(0xE3, [this](Cpu& cpu) { FunctionE3(cpu); });
  }
}

bool NetWareShell::LoggedIn() const {
  switch (mode_) {
    case NetShell::LoggedIn:
      return true;
    case NetShell::LoginLater:
      return machine_.scheduler().Now() >= loginAfterUs_;
    case NetShell::None:
      break;
  }
  return false;
}

void NetWareShell::FunctionE3(Cpu& cpu) {
  Regs& r = cpu.r;
  Memory& memory = machine_.memory();
  FarPtr request{r.si, r.ds};
  FarPtr reply{r.di, r.es};
  uint8_t subfunction = memory.Read8(request.Plus(2));
  if (subfunction != 0x46) {
    r.SetAL(0xFF);
    return;
  }
  uint32_t id = LoggedIn() ? kLoggedInObjectId : 0;
  memory.Write8(reply.Plus(2), LoggedIn() ? 0x33 : 0x00);
  // Bindery object identifiers are stored high byte first.
  for (int i = 0; i < 4; ++i) {
    memory.Write8(reply.Plus(static_cast<uint16_t>(3 + i)),
                  static_cast<uint8_t>(id >> (24 - 8 * i)));
  }
  r.SetAL(0x00);
}

}  // namespace pc
