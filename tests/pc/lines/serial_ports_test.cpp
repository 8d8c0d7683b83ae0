#include "pc/lines/serial_ports.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"
#include "pc/devices/pic8259.h"

namespace pc {
namespace {

TEST(SerialPortsTest, StandardPcWiresTheFourAdaptersToTheirPortsAndIrqs) {
  MachineConfig config;
  config.com = {"modem", "none", "none", "none"};
  auto m = pc::console::BuildRingPickPc(config);
  m->PowerOn();
  auto& ports = m->Get<SerialPorts>();
  for (int com = 1; com <= 4; ++com) {
    uint16_t base = kComPorts[com - 1].base;
    m->io().Write(base + 7, static_cast<uint8_t>(0x40 + com));  // scratch register
    EXPECT_EQ(ports.Uart(com).Read(7), 0x40 + com);
  }
  EXPECT_NE(ports.LineOf(1), nullptr);
  EXPECT_EQ(ports.LineOf(2), nullptr);

  // COM3 raises IRQ 4 at the controller once OUT2 lets it.
  auto& pic = m->Get<Pic8259>();
  m->io().Write(0x3E8 + 4, 0x08);
  m->io().Write(0x3E8 + 1, 0x02);  // transmitter empty: pending at once
  EXPECT_EQ(pic.Irr() & 0x10, 0x10);
  EXPECT_EQ(pic.Irr() & 0x08, 0x00);
}

TEST(SerialPortsTest, SharedIrqStaysUpWhileEitherAdapterDrivesIt) {
  Machine m;
  std::vector<std::pair<int, bool>> seen;
  SerialPorts ports(m, [&](int irq, bool level) { seen.push_back({irq, level}); });
  seen.clear();
  for (uint16_t base : {0x3F8, 0x3E8}) {
    ports.WritePort(base + 4, 0x08);
    ports.WritePort(base + 1, 0x02);
  }
  ports.ReadPort(0x3F8 + 2);  // COM1's cause cleared; COM3 still drives IRQ 4
  ports.ReadPort(0x3E8 + 2);
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{4, true}, {4, true}, {4, true}, {4, false}}));
}

struct BadLineCase {
  const char* name;
  std::string wiring;
  std::string start;
};

class BadLines : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadLines, AreReportedWithTheirReason) {
  Scheduler s;
  EventLog log(s);
  try {
    MakeLine("com2", GetParam().wiring, s, log);
    FAIL() << "made a line of " << GetParam().wiring;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().start, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Specs, BadLines,
    ::testing::Values(BadLineCase{"Unknown", "modum", "com2: unknown line 'modum'"},
                      BadLineCase{"MissingTable", "modem,/nonexistent/net.txt",
                                  "com2: phone network table cannot read /nonexistent/net.txt "
                                  "(No such file or directory)"},
                      BadLineCase{"MissingDevice", "/dev/ttyNOSUCH7",
                                  "com2: no serial device /dev/ttyNOSUCH7"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
