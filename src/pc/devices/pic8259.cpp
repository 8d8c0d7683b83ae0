#include "pc/devices/pic8259.h"

namespace pc {

void Pic8259::Reset() {
  regs_ = Registers{};
}

void Pic8259::SetLine(int irq, bool level) {
  if (irq < 0 || irq > 7) return;
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  bool was = (regs_.lines & bit) != 0;
  if (level && !was) regs_.irr |= bit;
  regs_.lines = static_cast<uint8_t>(level ? (regs_.lines | bit) : (regs_.lines & ~bit));
}

int Pic8259::PendingIrq() const {
  if (regs_.init != InitStep::Ready) return -1;
  uint8_t requests = static_cast<uint8_t>(regs_.irr & ~regs_.imr);
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (regs_.isr & bit) return -1;  // fixed priority: nothing below the one in service
    if (requests & bit) return irq;
  }
  return -1;
}

bool Pic8259::HasRequest() const {
  return PendingIrq() >= 0;
}

uint8_t Pic8259::Acknowledge() {
  int irq = PendingIrq();
  if (irq < 0) return static_cast<uint8_t>(regs_.vectorBase + 7);  // spurious IRQ 7
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  regs_.irr &= static_cast<uint8_t>(~bit);
  regs_.isr |= bit;
  return static_cast<uint8_t>(regs_.vectorBase + irq);
}

uint8_t Pic8259::ReadPort(uint16_t port) {
  if (port == kDataPort) return regs_.imr;
  return regs_.readIsr ? regs_.isr : regs_.irr;
}

void Pic8259::WritePort(uint16_t port, uint8_t value) {
  if (port == kCommandPort) {
    if (value & Icw1Init) {
      regs_.icw1 = value;
      regs_.imr = 0;
      regs_.isr = 0;
      regs_.irr = 0;
      regs_.readIsr = false;
      regs_.init = InitStep::Icw2;
      return;
    }
    if (value & Ocw3Select) {
      if (value & Ocw3ReadRegister) regs_.readIsr = (value & Ocw3ReadIsr) != 0;
      return;
    }
    // OCW2: 001xxxxx non-specific EOI, 011xxnnn specific EOI.
    uint8_t command = static_cast<uint8_t>(value & 0xE0);
    if (command == 0x20) {
      for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        if (regs_.isr & bit) {
          regs_.isr &= static_cast<uint8_t>(~bit);
          break;
        }
      }
    } else if (command == 0x60) {
      regs_.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
    return;
  }
  switch (regs_.init) {
    case InitStep::Icw2:
      regs_.vectorBase = static_cast<uint8_t>(value & 0xF8);
      if (!(regs_.icw1 & Icw1Single))
        regs_.init = InitStep::Icw3;
      else
        regs_.init = (regs_.icw1 & Icw1NeedIcw4) ? InitStep::Icw4 : InitStep::Ready;
      return;
    case InitStep::Icw3:
      regs_.init = (regs_.icw1 & Icw1NeedIcw4) ? InitStep::Icw4 : InitStep::Ready;
      return;
    case InitStep::Icw4:
      regs_.init = InitStep::Ready;
      return;
    case InitStep::Ready:
      regs_.imr = value;
      return;
  }
}

}  // namespace pc
