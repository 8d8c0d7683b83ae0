// The 8259A programmable interrupt controller, master only (ports 20h/21h).
//
// Models what PC software relies on, after the Intel 8259A datasheet:
// - the initialisation words ICW1..ICW4 (vector base from ICW2);
// - the mask register (OCW1, port 21h);
// - non-specific EOI 20h and specific EOI 60h+n (OCW2);
// - reading IRR or ISR through OCW3 (0Ah / 0Bh) on port 20h;
// - edge-triggered requests with fixed priority, IRQ 0 highest.
// Rotation, special mask mode, poll mode and cascading are not modelled: no
// PC program RingPick runs beside uses them on the master.
#pragma once

#include <cstdint>

#include "pc/board/machine.h"
#include "pc/machine/cpu.h"
#include "pc/machine/io_bus.h"

namespace pc {

class Pic8259 : public Component, public IoDevice, public InterruptController {
 public:
  static constexpr uint16_t kCommandPort = 0x20;
  static constexpr uint16_t kDataPort = 0x21;
  static constexpr uint8_t kNonSpecificEoi = 0x20;

  void PowerOn() override { Reset(); }
  void Reset();

  // A device's interrupt line; a rising edge sets the request bit.
  void SetLine(int irq, bool level);

  // InterruptController
  bool HasRequest() const override;
  uint8_t Acknowledge() override;

  // IoDevice
  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  uint8_t Irr() const { return regs_.irr; }
  uint8_t Isr() const { return regs_.isr; }
  uint8_t Imr() const { return regs_.imr; }
  uint8_t VectorBase() const { return regs_.vectorBase; }

 private:
  enum class InitStep : uint8_t { Ready, Icw2, Icw3, Icw4 };
  // Bits of ICW1, OCW2 and OCW3 that tell the command words apart.
  enum Icw1 : uint8_t { Icw1NeedIcw4 = 0x01, Icw1Single = 0x02, Icw1Init = 0x10 };
  enum Ocw : uint8_t { Ocw3Select = 0x08, Ocw3ReadRegister = 0x02, Ocw3ReadIsr = 0x01 };

  // The highest-priority unmasked request above everything in service, or -1.
  int PendingIrq() const;

  struct Registers {
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t imr = 0xFF;
    uint8_t lines = 0;  // the input lines as they stand, for edge detection
    uint8_t vectorBase = 0x08;
    uint8_t icw1 = 0;
    bool readIsr = false;
    InitStep init = InitStep::Ready;
  } regs_;
};

}  // namespace pc
