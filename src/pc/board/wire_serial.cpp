#include "pc/board/wiring.h"
#include "pc/devices/pic8259.h"
#include "pc/lines/serial_ports.h"

namespace pc {

// COM1-COM4 at 3F8h, 2F8h, 3E8h, 2E8h on IRQ 4, 3, 4, 3, each wired to the
// line the configuration names. A line that cannot be set up (a bad phone
// network table, a busy or missing device) throws std::runtime_error with
// the reason.
void WireSerial(Machine& m) {
  Pic8259* pic = m.Find<Pic8259>();
  auto& ports = m.Add<SerialPorts>(m, [pic](int irq, bool level) {
    if (pic) pic->SetLine(irq, level);
  });
  for (int com = 1; com <= 4; ++com) ports.Connect(com, m.config().com[com - 1]);
}

}  // namespace pc
