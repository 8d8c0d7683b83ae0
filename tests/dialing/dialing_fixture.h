// A RingPick run's memory and run time on a machine with the four serial
// adapters, a small 8259 and a stand-in for the DOS functions the dialing
// modules call (vectors, date and time, terminate).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/image_layout.h"
#include "dialing/entry_context.h"
#include "dialing/serial_driver.h"
#include "pc/board/machine.h"
#include "pc/lines/serial_ports.h"
#include "pc/runtime/runtime.h"

namespace ringpick::testing {

// The master 8259 as the driver uses it: mask register at 21h, non-specific
// EOI at 20h, edge-triggered requests, vectors 08h-0Fh.
class SmallPic : public pc::InterruptController, public pc::IoDevice {
 public:
  void SetLine(int irq, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level && !(lines & bit)) irr |= bit;
    lines = static_cast<uint8_t>(level ? (lines | bit) : (lines & ~bit));
  }
  bool HasRequest() const override { return Highest(irr & ~imr) < Highest(isr); }
  uint8_t Acknowledge() override {
    int n = Highest(irr & ~imr);
    irr &= static_cast<uint8_t>(~(1u << n));
    isr |= static_cast<uint8_t>(1u << n);
    return static_cast<uint8_t>(8 + n);
  }
  uint8_t ReadPort(uint16_t port) override { return port == 0x21 ? imr : irr; }
  void WritePort(uint16_t port, uint8_t v) override {
    if (port == 0x21) {
      imr = v;
    } else if (v == 0x20) {
      int n = Highest(isr);
      if (n < 8) isr &= static_cast<uint8_t>(~(1u << n));
    }
  }
  static int Highest(int bits) {
    for (int n = 0; n < 8; ++n) {
      if (bits & (1 << n)) return n;
    }
    return 8;
  }
  uint8_t imr = 0xFF, irr = 0, isr = 0, lines = 0;
};

struct Terminated {
  uint8_t code;
};

class DialingFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kPsp = 0x1000;
  static constexpr uint16_t kData = kPsp + layout::kDataParas;
  static constexpr uint16_t kDataBytes = 0x1000;
  static constexpr uint16_t kStackSeg = kData + kDataBytes / 16;
  static constexpr uint16_t kStackBytes = 0x800;
  static constexpr uint16_t kBlockEnd = 0x6000;
  const pc::FarPtr kDos = pc::MakeFar(0xF000, 0x0100);
  const pc::FarPtr kOldHandler = pc::MakeFar(0xF000, 0x0200);

  DialingFixture() {
    m.io().Map(0x20, 2, &pic);
    m.cpu().SetInterruptController(&pic);
    ports = std::make_unique<pc::SerialPorts>(
        m, [this](int irq, bool level) { pic.SetLine(irq, level); });
    m.code().Register(kDos, "stand-in DOS", [this](pc::Cpu& cpu) { Dos(cpu); });
    m.memory().SetVector(0x21, kDos);
    m.memory().Write8(kOldHandler.ToLinear(), 0xCF);
    m.memory().SetVector(0x0C, kOldHandler);
    m.memory().SetVector(0x0B, kOldHandler);
    m.memory().Write16(pc::Linear{kPsp} * 16 + 2, kBlockEnd);
    m.cpu().r.ss = kStackSeg;
    m.cpu().r.sp = kStackBytes;
    m.cpu().r.ds = m.cpu().r.es = kPsp;
    m.cpu().r.Set(pc::Flag::Interrupt, true);
    Tick();
    rt.Start();
    pic.imr = 0xB8;  // timer and keyboard open, as the BIOS leaves them
    InitSerialDriver(rt);
  }

  // A timer tick every 55 ms, so waiting code always has a next event.
  void Tick() {
    m.scheduler().In(54925, [this] { Tick(); });
  }

  void Dos(pc::Cpu& cpu) {
    pc::Regs& r = cpu.r;
    r.SetCarry(false);
    switch (r.AH()) {
      case 0x25:
        m.memory().SetVector(r.AL(), pc::FarPtr{r.dx, r.ds});
        break;
      case 0x35: {
        pc::FarPtr v = m.memory().Vector(r.AL());
        r.bx = v.offset;
        r.es = v.segment;
        break;
      }
      case 0x30:
        r.ax = 0x1606;
        break;
      case 0x2A:
        r.cx = 1994;
        r.dx = 0x0601;
        break;
      case 0x2C: {
        uint64_t s = clockStartSeconds + m.scheduler().Now() / pc::kMicrosPerSecond;
        r.SetCH(static_cast<uint8_t>(s / 3600 % 24));
        r.SetCL(static_cast<uint8_t>(s / 60 % 60));
        r.SetDH(static_cast<uint8_t>(s % 60));
        r.SetDL(0);
        break;
      }
      case 0x4C:
        throw Terminated{r.AL()};
      default:
        r.ax = 1;
        r.SetCarry(true);
    }
  }

  void RunFor(pc::Micros us) {
    pc::Micros end = m.scheduler().Now() + us;
    while (m.scheduler().Now() < end) m.cpu().Halt();
  }

  DialState& Dial() { return m.memory().Ref<DialState>(DialStateAddress(rt)); }
  pc::FarPtr HandlerEntry(int port) {
    return CodeAddress(rt,
                       static_cast<uint16_t>(dialing_entry::kSerialHandler + 0x10 * (port - 1)));
  }

  pc::Machine m;
  SmallPic pic;
  std::unique_ptr<pc::SerialPorts> ports;
  uint64_t clockStartSeconds = 9 * 3600;
  pc::Runtime rt{m, kPsp, kData, kDataBytes};
};

// The far side of a port: keeps what the UART sent, sends what a test asks.
class TestLine : public pc::Line {
 public:
  void Attach(pc::LinePort& p) override { port = &p; }
  void Transmit(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  void SetControl(bool d, bool) override { dtr = d; }
  void SetFormat(const pc::LineFormat& f) override { format = f; }
  void Send(const std::string& bytes) {
    for (char c : bytes) port->LineReceive(static_cast<uint8_t>(c));
  }
  pc::LinePort* port = nullptr;
  std::string sent;
  bool dtr = false;
  pc::LineFormat format;
};

}  // namespace ringpick::testing
