// The board's serial adapters: the table that wires COM1-COM4 to their port
// ranges and IRQ lines, the four UARTs, and what each one is wired to.
//
// COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3; an adapter whose OUT2 is
// off leaves the shared line alone, so the line is high while any UART on it
// drives it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "pc/board/machine.h"
#include "pc/devices/uart8250.h"
#include "pc/lines/host_line_options.h"
#include "pc/lines/host_serial_line.h"
#include "pc/lines/line.h"

namespace pc {

struct ComPortWiring {
  uint16_t base;
  int irq;
};

inline constexpr std::array<ComPortWiring, 4> kComPorts = {
    {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

// A line from its command-line form: "modem", "modem,FILE", "none", "pty" or
// a host serial device path, the last two with flags after a comma
// (host_line_options.h). "none" gives nullptr. Throws std::runtime_error
// with a clear reason for a bad table or flag, a missing or busy device.
std::unique_ptr<Line> MakeLine(const std::string& name, const std::string& wiring,
                               Scheduler& scheduler, EventLog& log);

class SerialPorts : public Component, public IoDevice {
 public:
  using IrqSink = std::function<void(int irq, bool level)>;

  SerialPorts(Machine& machine, IrqSink irq);
  ~SerialPorts() override;

  // COM `com` (1 to 4) wired to the line `wiring` names.
  void Connect(int com, const std::string& wiring);
  // Wires COM `com` to a line the caller made (tests).
  void Connect(int com, std::unique_ptr<Line> line);

  Uart8250& Uart(int com) { return *uarts_.at(static_cast<size_t>(com - 1)); }
  Line* LineOf(int com) { return lines_.at(static_cast<size_t>(com - 1)).get(); }

  // The end of the run: every line leaves its peer at rest.
  void FinishLines();

  void PowerOn() override;
  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

 private:
  void Drive(size_t index, bool level);
  Uart8250* ByPort(uint16_t port);

  Machine& machine_;
  IrqSink irq_;
  std::array<std::unique_ptr<Uart8250>, 4> uarts_;
  std::array<std::unique_ptr<Line>, 4> lines_;
  std::array<bool, 4> levels_{};
};

}  // namespace pc
