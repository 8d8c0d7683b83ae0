/*
 * Builds the line each COM port is wired to and connects the UARTs to the machine's I/O ports and
 * interrupt requests. A wiring string goes through MakeLine to become a Line, which SerialPorts
 * owns while the UART holds only a plain pointer to it. Port accesses are routed to a UART by
 * address, and the UARTs' interrupt levels come back through Drive.
 */
#include "pc/lines/serial_ports.h"

#include <algorithm>
#include <stdexcept>

#include "pc/lines/hayes_modem.h"
#include "pc/lines/host_serial_line.h"
#include "pc/lines/phone_network.h"

namespace pc {

// Returns null for "none", which leaves the port unconnected, and throws std::runtime_error with
// the port's name in front when the wiring cannot be used.
std::unique_ptr<Line> MakeLine(const std::string& name, const std::string& wiring,
                               Scheduler& scheduler, EventLog& log) {
  if (wiring == "none") return nullptr;
  if (wiring == "modem") {
    return std::make_unique<HayesModem>(name, scheduler, log, PhoneNetwork{});
  }
  if (wiring.starts_with("modem,")) {
    std::string error;
    // Skips the six characters of "modem,"; the rest, further commas included, is the file path.
    auto network = PhoneNetwork::Load(wiring.substr(6), error);
    if (!network) throw std::runtime_error(name + ": phone network table " + error);
    return std::make_unique<HayesModem>(name, scheduler, log, std::move(*network));
  }
  // The first comma ends the device, so a device path cannot contain one. Without a comma, substr
  // takes the whole string.
  const size_t comma = wiring.find(',');
  const std::string device = wiring.substr(0, comma);
  std::string error;
  auto options = ParseHostLineFlags(
      comma == std::string::npos ? std::string_view() : std::string_view(wiring).substr(comma + 1),
      error);
  if (!options) throw std::runtime_error(name + ": " + error);
  if (device != "pty" && (device.empty() || device[0] != '/')) {
    throw std::runtime_error(name + ": unknown line '" + wiring +
                             "' (modem, modem,FILE, none, pty or a device path such as "
                             "/dev/ttyS0)");
  }
  try {
    if (device == "pty") return HostSerialLine::OpenPty(name, scheduler, log, *options);
    return HostSerialLine::OpenDevice(name, device, scheduler, log, *options);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(name + ": " + e.what());
  }
}

SerialPorts::SerialPorts(Machine& machine, IrqSink irq) : machine_(machine), irq_(std::move(irq)) {
  for (size_t i = 0; i < uarts_.size(); ++i) {
    // The callback keeps this object's address and the port's index, so the object must not move
    // while its UARTs exist.
    uarts_[i] =
        std::make_unique<Uart8250>("com" + std::to_string(i + 1), machine.scheduler(),
                                   machine.log(), [this, i](bool level) { Drive(i, level); });
    machine.io().Map(kComPorts[i].base, 8, this);
  }
}

SerialPorts::~SerialPorts() {
  // Lines may still have events and the UARTs refer to them.
  for (auto& u : uarts_) u->SetLine(nullptr);
}

void SerialPorts::Connect(int com, const std::string& wiring) {
  Connect(com, MakeLine("com" + std::to_string(com), wiring, machine_.scheduler(), machine_.log()));
}

void SerialPorts::Connect(int com, std::unique_ptr<Line> line) {
  // Ports count from 1. A com of 0 wraps to a huge index, which at() rejects with an exception.
  size_t i = static_cast<size_t>(com - 1);
  // Detach first: the assignment below destroys the old line, and the UART would otherwise still
  // point to it.
  uarts_.at(i)->SetLine(nullptr);
  lines_.at(i) = std::move(line);
  uarts_[i]->SetLine(lines_[i].get());
}

void SerialPorts::FinishLines() {
  for (auto& line : lines_) {
    if (line) line->Finish();
  }
}

void SerialPorts::PowerOn() {
  for (size_t i = 0; i < uarts_.size(); ++i) {
    uarts_[i]->Reset();
    uarts_[i]->SetLine(lines_[i].get());  // the line powers on with the board
  }
}

// Ports may share an interrupt request, so its level is the OR of their levels. If one of two
// sharing ports drops while the other is still high, the request stays raised.
void SerialPorts::Drive(size_t index, bool level) {
  levels_[index] = level;
  int irq = kComPorts[index].irq;
  bool any = false;
  for (size_t i = 0; i < levels_.size(); ++i) {
    if (kComPorts[i].irq == irq && levels_[i]) any = true;
  }
  if (irq_) irq_(irq, any);
}

Uart8250* SerialPorts::ByPort(uint16_t port) {
  for (size_t i = 0; i < kComPorts.size(); ++i) {
    // Clearing the low three bits gives the base of a block of eight registers: 0x3FD becomes
    // 0x3F8, and the bits removed select register 5.
    if ((port & ~7u) == kComPorts[i].base) return uarts_[i].get();
  }
  return nullptr;
}

uint8_t SerialPorts::ReadPort(uint16_t port) {
  Uart8250* u = ByPort(port);
  // An address that matches no UART reads as all ones, and a write to it is dropped.
  return u ? u->Read(static_cast<uint8_t>(port & 7)) : 0xFF;
}

void SerialPorts::WritePort(uint16_t port, uint8_t value) {
  if (Uart8250* u = ByPort(port)) u->Write(static_cast<uint8_t>(port & 7), value);
}

}  // namespace pc
