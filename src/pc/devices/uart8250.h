// The 8250/16450 UART of a PC serial port.
//
// Models, after the National Semiconductor INS8250/NS16450 data sheets:
// - receive buffer and transmit holding register with a transmit shift
//   register behind it, one character in flight each way;
// - the divisor latch, banked over +0/+1 while LCR bit 7 is set;
// - IER, IIR with its fixed priorities (line status, received data,
//   transmitter empty, modem status), LCR, MCR (DTR, RTS, OUT1, OUT2,
//   loopback), LSR (data ready, overrun, THRE, TEMT), MSR with delta bits,
//   the scratch register;
// - OUT2 gating the interrupt output onto the IRQ line, as the PC's serial
//   adapters wire it;
// - character times from the divisor and the line format in virtual time,
//   and an overrun when a byte arrives before the previous one was read.
// No FIFO: a write to +2 is ignored, as on the 16450.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "pc/lines/line.h"
#include "pc/machine/event_log.h"
#include "pc/machine/scheduler.h"

namespace pc {

class Uart8250 : public LinePort {
 public:
  enum class Reg : uint8_t {
    Data = 0,  // RBR (read), THR (write); DLL while DLAB is set
    Ier = 1,   // DLM while DLAB is set
    Iir = 2,
    Lcr = 3,
    Mcr = 4,
    Lsr = 5,
    Msr = 6,
    Scratch = 7,
  };
  enum class Ier : uint8_t {
    ReceivedData = 0x01,
    TransmitEmpty = 0x02,
    LineStatus = 0x04,
    ModemStatus = 0x08,
  };
  enum class Iir : uint8_t {
    ModemStatus = 0x00,
    NoInterrupt = 0x01,
    TransmitEmpty = 0x02,
    ReceivedData = 0x04,
    LineStatus = 0x06,
  };
  enum class Lcr : uint8_t {
    WordLength = 0x03,
    TwoStopBits = 0x04,
    ParityEnable = 0x08,
    EvenParity = 0x10,
    StickParity = 0x20,
    Break = 0x40,
    DivisorLatch = 0x80,
  };
  enum class Mcr : uint8_t {
    Dtr = 0x01,
    Rts = 0x02,
    Out1 = 0x04,
    Out2 = 0x08,
    Loopback = 0x10,
  };
  enum class Lsr : uint8_t {
    DataReady = 0x01,
    Overrun = 0x02,
    ParityError = 0x04,
    FramingError = 0x08,
    Break = 0x10,
    TransmitHoldingEmpty = 0x20,
    TransmitterEmpty = 0x40,
  };
  enum class Msr : uint8_t {
    DeltaCts = 0x01,
    DeltaDsr = 0x02,
    TrailingRi = 0x04,
    DeltaDcd = 0x08,
    Cts = 0x10,
    Dsr = 0x20,
    Ri = 0x40,
    Dcd = 0x80,
  };

  static constexpr uint32_t kClockDivisorBase = 115200;  // 1.8432 MHz / 16

  // `name` labels the port in the event log ("com1"); `irq` drives the
  // interrupt line the board wires the UART to.
  Uart8250(std::string name, Scheduler& scheduler, EventLog& log,
           std::function<void(bool level)> irq);
  ~Uart8250() override;
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  // The line on the other side; nullptr leaves the port unconnected.
  void SetLine(Line* line);
  Line* line() const { return line_; }

  void Reset();
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // How long one character takes with the programmed divisor and format.
  Micros CharTimeUs() const;
  LineFormat Format() const;
  uint16_t Divisor() const;
  bool Dtr() const { return Has(regs_.mcr, Mcr::Dtr); }
  bool Rts() const { return Has(regs_.mcr, Mcr::Rts); }
  bool IrqLevel() const { return irqLevel_; }
  const std::string& name() const { return name_; }

  // LinePort
  void LineReceive(uint8_t byte) override;
  size_t LinePending() const override { return wire_.size(); }
  void SetModemInputs(const ModemInputs& inputs) override;

 private:
  struct Registers {
    uint8_t rbr, thr, tsr, ier, lcr, mcr, lsr, msr, scratch, dll, dlm;
    bool thrInterrupt;  // THRE latched for the IIR, cleared by reading it or writing THR
    bool shifting;      // tsr holds a character being sent
  };

  template <class E>
  static bool Has(uint8_t reg, E bit) {
    return (reg & static_cast<uint8_t>(bit)) != 0;
  }
  template <class E>
  static void Put(uint8_t& reg, E bit, bool on) {
    reg = static_cast<uint8_t>(on ? (reg | static_cast<uint8_t>(bit))
                                  : (reg & ~static_cast<uint8_t>(bit)));
  }

  bool Dlab() const { return Has(regs_.lcr, Lcr::DivisorLatch); }
  bool Loopback() const { return Has(regs_.mcr, Mcr::Loopback); }
  uint8_t Identification() const;
  void UpdateIrq();
  void StartTransmitter();
  void TransmitDone();
  void ScheduleReceive();
  void ReceiveDone();
  void ModemControlChanged(uint8_t before);
  void FormatChanged();
  void ApplyModemInputs(const ModemInputs& inputs);
  ModemInputs LoopedInputs() const;

  std::string name_;
  Scheduler& scheduler_;
  EventLog& log_;
  std::function<void(bool)> irq_;
  Line* line_ = nullptr;

  Registers regs_{};
  ModemInputs lineInputs_;
  std::deque<uint8_t> wire_;  // sent by the line, still on the wire
  Scheduler::EventId txEvent_ = 0;
  Scheduler::EventId rxEvent_ = 0;
  bool irqLevel_ = false;
  LineFormat lastFormat_{};
};

}  // namespace pc
