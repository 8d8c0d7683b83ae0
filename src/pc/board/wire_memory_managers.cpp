#include "pc/board/wiring.h"
#include "pc/ems/ems_driver.h"
#include "pc/mouse/mouse_driver.h"
#include "pc/netshell/netware_shell.h"
#include "pc/xms/xms_driver.h"

namespace pc {

void WireMemoryManagers(Machine& m) {
  const MachineConfig& config = m.config();
  if (config.emsKb > 0) m.Add<EmsDriver>(m, config.emsKb);
  if (config.xmsKb > 0) m.Add<XmsDriver>(m, config.xmsKb);
  if (config.mouse) m.Add<MouseDriver>(m);
  if (config.netShell != NetShell::None) {
    m.Add<NetWareShell>(m, config.netShell, config.netLoginAfterUs);
  }
}

}  // namespace pc
