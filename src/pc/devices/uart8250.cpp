#include "pc/devices/uart8250.h"

#include <cstdio>

namespace pc {

namespace {

std::string Hex(uint8_t v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v);
  return buf;
}

constexpr uint8_t kLineErrors = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t kMsrDeltas = 0x0F;

}  // namespace

Uart8250::Uart8250(std::string name, Scheduler& scheduler, EventLog& log,
                   std::function<void(bool level)> irq)
    : name_(std::move(name)), scheduler_(scheduler), log_(log), irq_(std::move(irq)) {
  Reset();
}

Uart8250::~Uart8250() {
  scheduler_.Cancel(txEvent_);
  scheduler_.Cancel(rxEvent_);
}

void Uart8250::SetLine(Line* line) {
  line_ = line;
  if (line_) {
    line_->Attach(*this);
    line_->SetControl(Dtr(), Rts());
    line_->SetFormat(Format());
  }
}

void Uart8250::Reset() {
  scheduler_.Cancel(txEvent_);
  scheduler_.Cancel(rxEvent_);
  txEvent_ = rxEvent_ = 0;
  wire_.clear();
  uint8_t before = regs_.mcr;
  regs_ = Registers{};
  regs_.lsr =
      static_cast<uint8_t>(Lsr::TransmitHoldingEmpty) | static_cast<uint8_t>(Lsr::TransmitterEmpty);
  // The divisor latch is undefined at power-on; 12 (9600 baud) keeps
  // character times finite until the BIOS or a program sets it.
  regs_.dll = 12;
  ApplyModemInputs(lineInputs_);
  regs_.msr &= static_cast<uint8_t>(~kMsrDeltas);
  if (before != regs_.mcr) ModemControlChanged(before);
  lastFormat_ = Format();
  if (line_) line_->SetFormat(lastFormat_);
  irqLevel_ = true;  // forces the line low below
  UpdateIrq();
}

uint16_t Uart8250::Divisor() const {
  return static_cast<uint16_t>(regs_.dll | (regs_.dlm << 8));
}

LineFormat Uart8250::Format() const {
  LineFormat f;
  uint32_t divisor = Divisor() ? Divisor() : 0x10000;
  f.baud = kClockDivisorBase / divisor;
  f.dataBits = static_cast<uint8_t>(5 + (regs_.lcr & static_cast<uint8_t>(Lcr::WordLength)));
  f.stopBits = Has(regs_.lcr, Lcr::TwoStopBits) ? 2 : 1;
  if (!Has(regs_.lcr, Lcr::ParityEnable)) {
    f.parity = Parity::None;
  } else if (Has(regs_.lcr, Lcr::StickParity)) {
    f.parity = Has(regs_.lcr, Lcr::EvenParity) ? Parity::Space : Parity::Mark;
  } else {
    f.parity = Has(regs_.lcr, Lcr::EvenParity) ? Parity::Even : Parity::Odd;
  }
  return f;
}

Micros Uart8250::CharTimeUs() const {
  // Counted in half bits so that 1.5 stop bits (five data bits with LCR
  // bit 2 set) stay integral.
  LineFormat f = Format();
  uint32_t halfBits = 2 * (1 + f.dataBits) + (f.parity == Parity::None ? 0 : 2);
  if (f.stopBits == 1) {
    halfBits += 2;
  } else {
    halfBits += f.dataBits == 5 ? 3 : 4;
  }
  uint64_t divisor = Divisor() ? Divisor() : 0x10000;
  return uint64_t{halfBits} * divisor * kMicrosPerSecond / (2 * uint64_t{kClockDivisorBase});
}

uint8_t Uart8250::Identification() const {
  if (Has(regs_.ier, Ier::LineStatus) && (regs_.lsr & kLineErrors)) {
    return static_cast<uint8_t>(Iir::LineStatus);
  }
  if (Has(regs_.ier, Ier::ReceivedData) && Has(regs_.lsr, Lsr::DataReady)) {
    return static_cast<uint8_t>(Iir::ReceivedData);
  }
  if (Has(regs_.ier, Ier::TransmitEmpty) && regs_.thrInterrupt) {
    return static_cast<uint8_t>(Iir::TransmitEmpty);
  }
  if (Has(regs_.ier, Ier::ModemStatus) && (regs_.msr & kMsrDeltas)) {
    return static_cast<uint8_t>(Iir::ModemStatus);
  }
  return static_cast<uint8_t>(Iir::NoInterrupt);
}

void Uart8250::UpdateIrq() {
  // In loopback the OUT2 pin is held inactive, which on a PC adapter also
  // cuts the interrupt output off the bus.
  bool pending = (Identification() & 0x01) == 0;
  bool level = pending && Has(regs_.mcr, Mcr::Out2) && !Loopback();
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (irq_) irq_(level);
}

uint8_t Uart8250::Read(uint8_t offset) {
  uint8_t value = 0xFF;
  switch (static_cast<Reg>(offset & 7)) {
    case Reg::Data:
      if (Dlab()) return regs_.dll;
      value = regs_.rbr;
      Put(regs_.lsr, Lsr::DataReady, false);
      break;
    case Reg::Ier:
      if (Dlab()) return regs_.dlm;
      return regs_.ier;
    case Reg::Iir:
      value = Identification();
      // Reading the IIR while it names the transmitter is what clears it.
      if (value == static_cast<uint8_t>(Iir::TransmitEmpty)) regs_.thrInterrupt = false;
      break;
    case Reg::Lcr:
      return regs_.lcr;
    case Reg::Mcr:
      return regs_.mcr;
    case Reg::Lsr:
      value = regs_.lsr;
      regs_.lsr &= static_cast<uint8_t>(~kLineErrors);
      break;
    case Reg::Msr:
      value = regs_.msr;
      regs_.msr &= static_cast<uint8_t>(~kMsrDeltas);
      break;
    case Reg::Scratch:
      return regs_.scratch;
  }
  UpdateIrq();
  return value;
}

void Uart8250::Write(uint8_t offset, uint8_t value) {
  switch (static_cast<Reg>(offset & 7)) {
    case Reg::Data:
      if (Dlab()) {
        regs_.dll = value;
        FormatChanged();
        return;
      }
      regs_.thr = value;
      Put(regs_.lsr, Lsr::TransmitHoldingEmpty, false);
      Put(regs_.lsr, Lsr::TransmitterEmpty, false);
      regs_.thrInterrupt = false;
      StartTransmitter();
      break;
    case Reg::Ier: {
      if (Dlab()) {
        regs_.dlm = value;
        FormatChanged();
        return;
      }
      bool wasEnabled = Has(regs_.ier, Ier::TransmitEmpty);
      regs_.ier = value & 0x0F;
      // Enabling the transmitter interrupt with the holding register already
      // empty raises it at once; drivers rely on this to prime sending.
      if (!wasEnabled && Has(regs_.ier, Ier::TransmitEmpty) &&
          Has(regs_.lsr, Lsr::TransmitHoldingEmpty)) {
        regs_.thrInterrupt = true;
      }
      break;
    }
    case Reg::Iir:
      return;  // no FIFO control register on the 16450
    case Reg::Lcr:
      regs_.lcr = value;
      FormatChanged();
      break;
    case Reg::Mcr: {
      uint8_t before = regs_.mcr;
      regs_.mcr = value & 0x1F;
      ModemControlChanged(before);
      break;
    }
    case Reg::Lsr:
    case Reg::Msr:
      return;  // factory test access only
    case Reg::Scratch:
      regs_.scratch = value;
      return;
  }
  UpdateIrq();
}

void Uart8250::FormatChanged() {
  LineFormat f = Format();
  if (f == lastFormat_) return;
  lastFormat_ = f;
  if (line_ && !Dlab()) line_->SetFormat(f);
}

void Uart8250::ModemControlChanged(uint8_t before) {
  uint8_t changed = before ^ regs_.mcr;
  if (changed & static_cast<uint8_t>(Mcr::Dtr)) {
    log_.Log(name_ + " dtr " + (Dtr() ? "1" : "0"));
  }
  if (changed & static_cast<uint8_t>(Mcr::Rts)) {
    log_.Log(name_ + " rts " + (Rts() ? "1" : "0"));
  }
  if (line_ && (changed & 0x03)) line_->SetControl(Dtr(), Rts());
  if (changed & 0x1F) ApplyModemInputs(Loopback() ? LoopedInputs() : lineInputs_);
}

ModemInputs Uart8250::LoopedInputs() const {
  // Loopback ties RTS to CTS, DTR to DSR, OUT1 to RI and OUT2 to DCD.
  return ModemInputs{Rts(), Dtr(), Has(regs_.mcr, Mcr::Out1), Has(regs_.mcr, Mcr::Out2)};
}

void Uart8250::SetModemInputs(const ModemInputs& inputs) {
  lineInputs_ = inputs;
  if (Loopback()) return;
  ApplyModemInputs(inputs);
  UpdateIrq();
}

void Uart8250::ApplyModemInputs(const ModemInputs& in) {
  uint8_t old = regs_.msr;
  uint8_t now = static_cast<uint8_t>((in.cts ? 0x10 : 0) | (in.dsr ? 0x20 : 0) |
                                     (in.ri ? 0x40 : 0) | (in.dcd ? 0x80 : 0));
  uint8_t deltas = old & kMsrDeltas;
  uint8_t changed = static_cast<uint8_t>(old ^ now);
  if (changed & 0x10) deltas |= static_cast<uint8_t>(Msr::DeltaCts);
  if (changed & 0x20) deltas |= static_cast<uint8_t>(Msr::DeltaDsr);
  if ((old & 0x40) && !(now & 0x40)) deltas |= static_cast<uint8_t>(Msr::TrailingRi);
  if (changed & 0x80) deltas |= static_cast<uint8_t>(Msr::DeltaDcd);
  regs_.msr = static_cast<uint8_t>(now | deltas);
}

void Uart8250::StartTransmitter() {
  if (regs_.shifting || Has(regs_.lsr, Lsr::TransmitHoldingEmpty)) return;
  regs_.tsr = regs_.thr;
  regs_.shifting = true;
  Put(regs_.lsr, Lsr::TransmitHoldingEmpty, true);
  Put(regs_.lsr, Lsr::TransmitterEmpty, false);
  regs_.thrInterrupt = true;
  txEvent_ = scheduler_.In(CharTimeUs(), [this] { TransmitDone(); });
}

void Uart8250::TransmitDone() {
  txEvent_ = 0;
  regs_.shifting = false;
  uint8_t byte = regs_.tsr;
  log_.Log(name_ + " tx " + Hex(byte));
  if (Loopback()) {
    wire_.push_back(byte);
    ScheduleReceive();
  } else if (line_) {
    line_->Transmit(byte);
  }
  if (Has(regs_.lsr, Lsr::TransmitHoldingEmpty)) {
    Put(regs_.lsr, Lsr::TransmitterEmpty, true);
  } else {
    StartTransmitter();
  }
  UpdateIrq();
}

void Uart8250::LineReceive(uint8_t byte) {
  if (Loopback()) return;  // the serial input is cut off in loopback
  wire_.push_back(byte);
  ScheduleReceive();
}

void Uart8250::ScheduleReceive() {
  if (rxEvent_ || wire_.empty()) return;
  rxEvent_ = scheduler_.In(CharTimeUs(), [this] { ReceiveDone(); });
}

void Uart8250::ReceiveDone() {
  rxEvent_ = 0;
  if (wire_.empty()) return;
  uint8_t byte = wire_.front();
  wire_.pop_front();
  // A byte that finds the previous one unread overwrites it.
  if (Has(regs_.lsr, Lsr::DataReady)) Put(regs_.lsr, Lsr::Overrun, true);
  regs_.rbr = byte;
  Put(regs_.lsr, Lsr::DataReady, true);
  log_.Log(name_ + " rx " + Hex(byte));
  UpdateIrq();
  ScheduleReceive();
}

}  // namespace pc
