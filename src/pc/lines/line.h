// What a serial port is wired to: the built-in modem, a host device or
// pseudo-terminal, or nothing. The UART holds one Line and offers the line a
// LinePort to talk back through; neither is a subclass of the other.
#pragma once

#include <cstdint>

namespace pc {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

// The line format the UART is programmed with, for lines that pass it on to
// real hardware.
struct LineFormat {
  uint32_t baud = 0;  // 115200 / divisor
  uint8_t dataBits = 8;
  Parity parity = Parity::None;
  uint8_t stopBits = 1;  // 2 also stands for 1.5 with five data bits
  friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// The modem status inputs of the UART (the RS-232 lines a modem drives).
struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  friend bool operator==(const ModemInputs&, const ModemInputs&) = default;
};

// The UART side, as a line sees it.
class LinePort {
 public:
  virtual ~LinePort() = default;
  // A byte the line sends towards the UART. Bytes queue on the wire and reach
  // the receive buffer one character time apart, at the UART's own speed.
  virtual void LineReceive(uint8_t byte) = 0;
  // Bytes sent by the line that have not yet reached the receive buffer.
  virtual size_t LinePending() const = 0;
  virtual void SetModemInputs(const ModemInputs& inputs) = 0;
};

class Line {
 public:
  virtual ~Line() = default;
  // Called once by the UART that holds the line, and again at power-on.
  virtual void Attach(LinePort& port) = 0;
  // A byte has left the UART's transmit shift register.
  virtual void Transmit(uint8_t byte) = 0;
  // DTR and RTS from the modem control register.
  virtual void SetControl(bool dtr, bool rts) = 0;
  virtual void SetFormat(const LineFormat& format) = 0;
  // The run is over (virtual time stops): a line to a real peer leaves it at
  // rest, a far modem on-hook.
  virtual void Finish() {}
};

}  // namespace pc
