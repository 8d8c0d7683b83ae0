#include "pc/board/wiring.h"
#include "pc/dos/dos.h"
#include "pc/ems/ems_driver.h"
#include "pc/netshell/netware_shell.h"

namespace pc {

// The kernel comes after the drivers on the board, as DOS loads them: it
// publishes their device and function extensions.
void WireDos(Machine& m) {
  Dos& dos = m.Add<Dos>(m);
  if (m.Find<EmsDriver>()) {
    CharacterDeviceHooks hooks;
    hooks.deviceInfo = EmsDriver::DeviceInfo();
    hooks.outputReady = EmsDriver::OutputReady();
    dos.AddCharacterDevice(EmsDriver::kDeviceName, hooks);
  }
  if (NetWareShell* shell = m.Find<NetWareShell>()) {
    dos.SetFunctionExtension(0xE3, [shell](Cpu& cpu) { shell->FunctionE3(cpu); });
  }
  m.SetBoot([&dos](Machine&) { dos.Boot(); });
}

}  // namespace pc
