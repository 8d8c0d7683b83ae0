#include "pc/devices/uart8250.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

// The other end of the wire: records what the UART sends and its DTR/RTS.
class RecordingLine : public Line {
 public:
  void Attach(LinePort& p) override { port = &p; }
  void Transmit(uint8_t byte) override { sent.push_back({byte}); }
  void SetControl(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  void SetFormat(const LineFormat& f) override { format = f; }

  struct Sent {
    uint8_t byte;
  };
  LinePort* port = nullptr;
  std::vector<Sent> sent;
  bool dtr = false, rts = false;
  LineFormat format;
};

enum : uint8_t { kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6 };

class UartTest : public ::testing::Test {
 protected:
  UartTest() : log(scheduler), uart("com1", scheduler, log, [this](bool l) { irq.push_back(l); }) {
    uart.SetLine(&line);
  }

  // Programs the divisor and the line control register as a driver does.
  void Program(uint16_t divisor, uint8_t lcr) {
    uart.Write(kLcr, 0x80);
    uart.Write(kData, static_cast<uint8_t>(divisor));
    uart.Write(kIer, static_cast<uint8_t>(divisor >> 8));
    uart.Write(kLcr, lcr);
  }
  Micros Now() const { return scheduler.Now(); }
  void RunFor(Micros us) { scheduler.Advance(us); }

  Scheduler scheduler;
  EventLog log;
  std::vector<bool> irq;
  RecordingLine line;
  Uart8250 uart;
};

TEST_F(UartTest, DivisorLatchIsBankedOverDataAndIer) {
  uart.Write(kIer, 0x05);
  Program(0x0180, 0x03);

  EXPECT_EQ(uart.Divisor(), 0x0180);
  EXPECT_EQ(uart.Read(kIer), 0x05);  // IER untouched by the DLM write
  uart.Write(kLcr, 0x83);
  EXPECT_EQ(uart.Read(kData), 0x80);
  EXPECT_EQ(uart.Read(kIer), 0x01);
  EXPECT_TRUE(line.sent.empty());  // the DLL write sent nothing
  EXPECT_EQ(line.format, (LineFormat{300, 8, Parity::None, 1}));
}

struct CharTimeCase {
  const char* name;
  uint16_t divisor;
  uint8_t lcr;
  Micros charTimeUs;
};

class UartCharTime : public UartTest, public ::testing::WithParamInterface<CharTimeCase> {};

TEST_P(UartCharTime, FollowsDivisorAndFormat) {
  Program(GetParam().divisor, GetParam().lcr);
  EXPECT_EQ(uart.CharTimeUs(), GetParam().charTimeUs);
}

INSTANTIATE_TEST_SUITE_P(Formats, UartCharTime,
                         ::testing::Values(CharTimeCase{"b1200_8N1", 96, 0x03, 8333},  // 10 bits
                                           CharTimeCase{"b9600_7E1", 12, 0x1A, 1041},  // 1+7+1+1
                                           CharTimeCase{"b2400_8N2", 48, 0x07, 4583},  // 11 bits
                                           CharTimeCase{"b300_5N1half", 384, 0x04,
                                                        25000},  // 7.5 bits
                                           CharTimeCase{"b115200_8O1", 1, 0x0B, 95}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, BytesLeaveOneCharacterTimeApartAndAreLogged) {
  Program(96, 0x03);
  Micros start = Now();
  uart.Write(kData, 'A');
  uart.Write(kData, 'T');  // waits in the holding register behind 'A'
  EXPECT_FALSE(uart.Read(kLsr) & 0x20);

  RunFor(3 * 8333);

  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent[0].byte, 'A');
  EXPECT_EQ(line.sent[1].byte, 'T');
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], EventLog::FormatTime(start + 8333) + " com1 tx 41");
  EXPECT_EQ(lines[1], EventLog::FormatTime(start + 2 * 8333) + " com1 tx 54");
  EXPECT_EQ(uart.Read(kLsr) & 0x60, 0x60);  // holding register and shifter empty
}

TEST_F(UartTest, IdentificationFollowsItsPriorities) {
  // Given every cause pending at once: a line error, a received byte, an
  // empty transmitter and a modem status change.
  Program(12, 0x03);
  uart.Write(kIer, 0x0F);
  line.port->LineReceive(1);
  line.port->LineReceive(2);  // overruns the first
  RunFor(2 * uart.CharTimeUs() + 1);
  line.port->SetModemInputs(ModemInputs{true, true, false, false});

  // Then each read clears its own cause and uncovers the next.
  EXPECT_EQ(uart.Read(kIir), 0x06);
  EXPECT_EQ(uart.Read(kLsr) & 0x03, 0x03);  // data ready and overrun
  EXPECT_EQ(uart.Read(kIir), 0x04);
  EXPECT_EQ(uart.Read(kData), 2);  // the later byte overwrote the first
  EXPECT_EQ(uart.Read(kIir), 0x02);
  EXPECT_EQ(uart.Read(kIir), 0x00);  // reading it named the transmitter and cleared it
  EXPECT_EQ(uart.Read(kMsr), 0x33);  // CTS, DSR and their deltas
  EXPECT_EQ(uart.Read(kIir), 0x01);
  EXPECT_EQ(uart.Read(kMsr), 0x30);
}

TEST_F(UartTest, Out2GatesTheInterruptOntoTheIrqLine) {
  Program(12, 0x03);
  uart.Write(kIer, 0x01);
  line.port->LineReceive('x');
  RunFor(uart.CharTimeUs());
  EXPECT_FALSE(uart.IrqLevel());  // pending, but OUT2 is off

  uart.Write(kMcr, 0x08);
  EXPECT_TRUE(uart.IrqLevel());
  uart.Write(kMcr, 0x03);
  EXPECT_FALSE(uart.IrqLevel());
  uart.Write(kMcr, 0x0B);
  EXPECT_TRUE(uart.IrqLevel());
  uart.Read(kData);
  EXPECT_FALSE(uart.IrqLevel());
  EXPECT_EQ(irq, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(UartTest, EnablingTransmitInterruptWithEmptyHolderRaisesIt) {
  // Drivers prime their sending on this (16450 behaviour).
  uart.Write(kMcr, 0x08);
  uart.Write(kIer, 0x02);
  EXPECT_EQ(uart.Read(kIir), 0x02);
  EXPECT_EQ(uart.Read(kIir), 0x01);
  uart.Write(kIer, 0x02);  // already enabled: nothing new
  EXPECT_EQ(uart.Read(kIir), 0x01);
}

TEST_F(UartTest, ReceivedBytesArriveAtTheUartsSpeedAndOverrunWhenUnread) {
  Program(96, 0x03);
  Micros start = Now();
  for (uint8_t b : {'O', 'K'}) line.port->LineReceive(b);
  EXPECT_EQ(line.port->LinePending(), 2u);

  RunFor(8333);
  EXPECT_EQ(uart.Read(kLsr) & 0x03, 0x01);
  EXPECT_EQ(uart.Read(kData), 'O');
  RunFor(8333);
  EXPECT_EQ(uart.Read(kData), 'K');
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"com1 rx 4F", "com1 rx 4B"}));
  EXPECT_EQ(log.Lines()[1].substr(0, log.Lines()[1].find(' ')),
            EventLog::FormatTime(start + 2 * 8333));
}

TEST_F(UartTest, DtrAndRtsReachTheLineAndTheLog) {
  uart.Write(kMcr, 0x0B);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  uart.Write(kMcr, 0x02);
  EXPECT_FALSE(line.dtr);
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"com1 dtr 1", "com1 rts 1", "com1 dtr 0"}));
}

TEST_F(UartTest, LoopbackReturnsSentBytesAndTiesModemLines) {
  Program(12, 0x03);
  uart.Write(kMcr, 0x10 | 0x01);            // loopback, DTR
  EXPECT_EQ(uart.Read(kMsr) & 0xF0, 0x20);  // DTR comes back as DSR
  uart.Write(kData, 0x55);
  RunFor(3 * uart.CharTimeUs());
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(uart.Read(kData), 0x55);
}

}  // namespace
}  // namespace pc
