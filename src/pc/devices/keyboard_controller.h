// The keyboard controller as PC software sees it: port 60h (data, scan code
// set 1 with E0 prefixes for the extended keys), port 64h (status; command
// FEh pulses the reset line) and IRQ 1.
//
// Follows what BIOS and resident programs rely on rather than the 8042's
// whole command set: a byte stays readable in port 60h until the next one
// arrives, so a chain of keyboard handlers can all read it; the next byte
// comes about 1 ms after the previous one was taken (read from port 60h or
// acknowledged through port 61h bit 7), one IRQ 1 for each.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>

#include "pc/board/machine.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/scheduler.h"

namespace pc {

class KeyboardController : public Component, public IoDevice {
 public:
  static constexpr uint16_t kDataPort = 0x60;
  static constexpr uint16_t kStatusPort = 0x64;
  static constexpr Micros kByteGapUs = 1000;

  enum Status : uint8_t {
    OutputFull = 0x01,
    InputFull = 0x02,
    SystemFlag = 0x04,
    NotInhibited = 0x10,
  };

  // `irq1` drives the interrupt line.
  KeyboardController(Scheduler& scheduler, std::function<void(bool)> irq1);

  // Queued bytes survive a reboot (the keyboard does not reset with the
  // board); only the delivery is started again.
  void PowerOn() override;

  // Queues scan codes as the keyboard sends them.
  void Feed(std::span<const uint8_t> scanCodes);
  // Nothing queued and the last byte taken.
  bool Idle() const;

  // Port 61h bit 7 going high: the byte is taken (the XT way of acknowledging).
  void Acknowledge() { Take(); }

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

 private:
  void ScheduleNext(Micros delay);
  void Deliver();
  void Take();

  Scheduler& scheduler_;
  std::function<void(bool)> irq1_;
  std::deque<uint8_t> queue_;
  uint8_t data_ = 0;
  bool outputFull_ = false;
  static constexpr Micros kNever = ~Micros{0};
  Micros takenAt_ = kNever;  // when software last read a byte
  Scheduler::EventId deliverEvent_ = 0;
};

}  // namespace pc
