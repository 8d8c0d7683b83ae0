#include "dialing/serial_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialing_fixture.h"

namespace ringpick {
namespace {

using testing::DialingFixture;
using testing::TestLine;

class SerialDriverTest : public DialingFixture {
 protected:
  SerialDriverTest() {
    for (int com = 1; com <= 2; ++com) {
      auto l = std::make_unique<TestLine>();
      lines[com - 1] = l.get();
      ports->Connect(com, std::move(l));
    }
  }
  bool Open(int port, int16_t rx = 2048, int16_t tx = 2048) {
    return OpenSerialPort(rt, port, 1200, 'N', 8, 1, rx, tx);
  }
  std::string Drain(int port, size_t max = 10000) {
    std::string out;
    uint8_t b = 0;
    while (out.size() < max && GetReceivedByte(rt, port, b)) out += static_cast<char>(b);
    return out;
  }
  // Lets the line's bytes arrive, one character time each at 1200 baud.
  void Deliver(int com, const std::string& bytes) {
    lines[com - 1]->Send(bytes);
    RunFor((bytes.size() + 1) * 8334);
  }

  TestLine* lines[2] = {};
};

struct OpenCase {
  const char* name;
  int port;
  uint16_t base;
  uint8_t vector;
  uint8_t maskBit;
};

class SerialOpen : public SerialDriverTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SerialOpen, ProgramsTheUartMaskAndVectorInOrder) {
  const OpenCase& c = GetParam();
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  m.io().SetObserver([&](bool isWrite, uint16_t port, uint8_t value) {
    if (isWrite) writes.push_back({port, value});
  });
  uint8_t maskBefore = pic.imr;

  ASSERT_TRUE(Open(c.port));
  m.io().SetObserver(nullptr);

  uint16_t b = c.base;
  uint8_t masked = static_cast<uint8_t>(maskBefore | c.maskBit);
  std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0x21, masked},
      {b + 1, 0x00},
      {b + 1, 0x00},
      {b + 3, 0x80},
      {b + 0, 0x60},
      {b + 1, 0x00},
      {b + 3, 0x03},
      {b + 4, 0x0B},
      {b + 1, 0x0F},
      {b + 1, 0x0F},
      {0x21, static_cast<uint8_t>(masked & ~c.maskBit)}};
  ASSERT_GE(writes.size(), expected.size());
  writes.resize(expected.size());  // the handler's own writes may follow
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(m.memory().Vector(c.vector), HandlerEntry(c.port));
  EXPECT_EQ(pic.imr, maskBefore & ~c.maskBit);
  EXPECT_EQ(ports->Uart(c.port).Divisor(), 0x0060);
}

INSTANTIATE_TEST_SUITE_P(Ports, SerialOpen,
                         ::testing::Values(OpenCase{"Com1", 1, 0x3F8, 0x0C, 0x10},
                                           OpenCase{"Com2", 2, 0x2F8, 0x0B, 0x08}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  int port;
  uint16_t baud;
  char parity;
  int dataBits, stopBits;
  int16_t rx, tx;
};

class SerialRefused : public SerialDriverTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SerialRefused, LeavesVectorMaskHeapAndTableAsTheyWere) {
  const RefusedCase& c = GetParam();
  uint8_t mask = pic.imr;
  uint32_t heap = rt.MemAvail();

  EXPECT_FALSE(OpenSerialPort(rt, c.port, c.baud, c.parity, c.dataBits, c.stopBits, c.rx, c.tx));

  EXPECT_EQ(m.memory().Vector(0x0C), kOldHandler);
  EXPECT_EQ(pic.imr, mask);
  EXPECT_EQ(rt.MemAvail(), heap);
  for (int port = 1; port <= kPortTableSlots; ++port) {
    EXPECT_TRUE(SerialPortRecord(rt, port).IsNull());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SerialRefused,
    ::testing::Values(RefusedCase{"Port0", 0, 1200, 'N', 8, 1, 2048, 2048},
                      RefusedCase{"Port5", 5, 1200, 'N', 8, 1, 2048, 2048},
                      RefusedCase{"Receive127", 1, 1200, 'N', 8, 1, 127, 64},
                      RefusedCase{"Transmit63", 1, 1200, 'N', 8, 1, 128, 63},
                      RefusedCase{"LowerCaseParity", 1, 1200, 'n', 8, 1, 2048, 2048},
                      RefusedCase{"ParityX", 1, 1200, 'X', 8, 1, 2048, 2048},
                      RefusedCase{"FourDataBits", 1, 1200, 'N', 4, 1, 2048, 2048},
                      RefusedCase{"NineDataBits", 1, 1200, 'N', 9, 1, 2048, 2048},
                      RefusedCase{"NoStopBits", 1, 1200, 'N', 8, 0, 2048, 2048},
                      RefusedCase{"ThreeStopBits", 1, 1200, 'N', 8, 3, 2048, 2048},
                      RefusedCase{"Baud0", 1, 0, 'N', 8, 1, 2048, 2048}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialDriverTest, HeapShortForTheTransmitRingGivesEverythingBack) {
  // Leave room for the record and the receive ring, not the transmit ring.
  while (rt.MaxAvail() > 3000) {
    rt.GetMem(static_cast<uint16_t>(std::min<uint32_t>(rt.MaxAvail() - 2800, 60000)));
  }
  uint32_t heap = rt.MemAvail();
  uint8_t mask = pic.imr;

  EXPECT_FALSE(Open(1));

  EXPECT_EQ(rt.MemAvail(), heap);
  EXPECT_EQ(pic.imr, mask);
  EXPECT_EQ(m.memory().Vector(0x0C), kOldHandler);
  EXPECT_TRUE(Open(1, 2048, 64));  // what is left is enough for smaller rings
}

TEST_F(SerialDriverTest, SmallestRingsOpen) {
  EXPECT_TRUE(Open(1, 128, 64));
}

TEST_F(SerialDriverTest, SevenEvenOneGivesFormat1A) {
  ASSERT_TRUE(OpenSerialPort(rt, 1, 2400, 'E', 7, 1, 128, 64));
  EXPECT_EQ(ports->Uart(1).Read(3), 0x1A);
  EXPECT_EQ(ports->Uart(1).Divisor(), 48);
}

TEST_F(SerialDriverTest, BytesKeepTheirOrderAcrossTheWrap) {
  ASSERT_TRUE(Open(1, 128, 64));
  std::string first(100, 'a'), second;
  for (int i = 0; i < 100; ++i) second += static_cast<char>('0' + i % 43);

  Deliver(1, first);
  EXPECT_EQ(Drain(1), first);
  Deliver(1, second);  // runs past the end of the ring and on from its start
  EXPECT_EQ(Drain(1), second);
}

TEST_F(SerialDriverTest, The129thByteIsLost) {
  ASSERT_TRUE(Open(1, 128, 64));
  std::string bytes;
  for (int i = 0; i < 129; ++i) bytes += static_cast<char>(i);

  Deliver(1, bytes);

  EXPECT_EQ(Drain(1), bytes.substr(0, 128));
  uint8_t b = 0;
  EXPECT_FALSE(GetReceivedByte(rt, 1, b));
  EXPECT_EQ(b, 0xFF);
}

TEST_F(SerialDriverTest, GetReceivedByteOnAClosedPortLeavesTheByte) {
  uint8_t b = 0x42;
  EXPECT_FALSE(GetReceivedByte(rt, 1, b));
  EXPECT_EQ(b, 0x42);
  EXPECT_FALSE(GetReceivedByte(rt, 16, b));
  EXPECT_EQ(b, 0x42);
}

TEST_F(SerialDriverTest, QueuedBytesGoOutInOrderAtTheLineSpeed) {
  ASSERT_TRUE(Open(1));
  pc::Micros start = m.scheduler().Now();
  EXPECT_EQ(SendBlock(rt, 1, "ATD555-1212\r"), 12);
  RunFor(12 * 8334);
  EXPECT_EQ(lines[0]->sent, "ATD555-1212\r");
  EXPECT_GE(m.scheduler().Now() - start, 12u * 8333);
}

TEST_F(SerialDriverTest, SendBlockCountsWhatFitsAndRefusesEmptyOrClosed) {
  EXPECT_EQ(SendBlock(rt, 1, "AT"), 0);  // not open
  ASSERT_TRUE(Open(1, 128, 64));
  EXPECT_EQ(SendBlock(rt, 1, ""), -1);
  std::string block(100, 'x');
  for (int i = 0; i < 100; ++i) block[i] = static_cast<char>('A' + i % 26);

  int16_t queued = SendBlock(rt, 1, block);

  // The ring holds 64; the one or two the UART already took made room.
  EXPECT_GE(queued, 64);
  EXPECT_LT(queued, 100);
  RunFor(110 * 8334);
  EXPECT_EQ(lines[0]->sent, block.substr(0, static_cast<size_t>(queued)));
}

TEST_F(SerialDriverTest, CloseMasksTheLineRestoresTheVectorAndGivesTheHeapBack) {
  pic.imr = 0xA8;  // IRQ 4 unmasked before the open
  uint32_t heap = rt.MemAvail();
  ASSERT_TRUE(Open(1));
  EXPECT_TRUE(lines[0]->dtr);

  CloseSerialPort(rt, 1);

  EXPECT_EQ(pic.imr, 0xA8 | 0x10);
  EXPECT_EQ(m.memory().Vector(0x0C), kOldHandler);
  EXPECT_FALSE(lines[0]->dtr);
  EXPECT_EQ(ports->Uart(1).Read(4), 0x00);
  EXPECT_EQ(rt.MemAvail(), heap);
  EXPECT_TRUE(SerialPortRecord(rt, 1).IsNull());
  CloseSerialPort(rt, 1);  // closed already: nothing happens
  CloseSerialPort(rt, 3);  // never opened
  EXPECT_EQ(pic.imr, 0xA8 | 0x10);
}

TEST_F(SerialDriverTest, EndingTheProgramWithAPortOpenDropsDtr) {
  ASSERT_TRUE(Open(1));
  m.log().Clear();

  try {
    rt.Halt(0);
  } catch (const testing::Terminated&) {
  }

  EXPECT_TRUE(m.log().Contains("com1 dtr 0"));
  EXPECT_TRUE(m.log().Contains("com1 rts 0"));
  EXPECT_TRUE(SerialPortRecord(rt, 1).IsNull());
  EXPECT_EQ(m.memory().Vector(0x0C), kOldHandler);
}

TEST_F(SerialDriverTest, HandlerRunsOnItsOwnStackAndLeavesTheRegisters) {
  ASSERT_TRUE(Open(1));
  pc::FarPtr rec = SerialPortRecord(rt, 1);
  pc::FarPtr top = m.memory().Ref<SerialPort>(rec).handlerStackTop;
  m.cpu().r.ax = 0x1234;
  m.cpu().r.si = 0x5678;
  uint16_t sp = m.cpu().r.sp;

  Deliver(1, "OK");

  EXPECT_EQ(Drain(1), "OK");
  EXPECT_EQ(m.cpu().r.ax, 0x1234);
  EXPECT_EQ(m.cpu().r.si, 0x5678);
  EXPECT_EQ(m.cpu().r.sp, sp);
  // The handler's pushes went to the interrupted stack, its work to its own.
  pc::FarPtr interrupted = m.memory().Ref<SerialPort>(rec).interruptedStack;
  EXPECT_EQ(interrupted.segment, kStackSeg);
  EXPECT_NE(top.segment, kStackSeg);
}

}  // namespace
}  // namespace ringpick
