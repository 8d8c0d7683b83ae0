// Interrupt 17h: a printer on LPT1 that is a host file, and ports with
// nothing attached.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "bios_fixture.h"

namespace pc {
namespace {

std::filesystem::path PrinterFile() {
  return std::filesystem::temp_directory_path() /
         ("bios-printer-" + std::to_string(::getpid()) + ".prn");
}

MachineConfig WithPrinter() {
  MachineConfig c;
  c.printerFile = PrinterFile().string();
  return c;
}

class BiosPrinterTest : public ::testing::Test, public BiosFixture {
 protected:
  BiosPrinterTest() : BiosFixture(WithPrinter()) { std::filesystem::remove(PrinterFile()); }
  ~BiosPrinterTest() override { std::filesystem::remove(PrinterFile()); }

  uint8_t Printer(uint16_t ax, uint16_t port) {
    cpu().r.dx = port;
    Int(0x17, ax);
    return cpu().r.AH();
  }
  static std::string Printed() {
    std::ifstream in(PrinterFile(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(BiosPrinterTest, Lpt1PrintsToItsFileAndIsAlwaysReady) {
  EXPECT_EQ(Printer(0x0100, 0), 0x90);  // initialise: selected, not busy
  EXPECT_EQ(Printer(0x0041, 0), 0x90);
  EXPECT_EQ(Printer(0x0042, 0), 0x90);
  EXPECT_EQ(Printer(0x0200, 0), 0x90);
  EXPECT_EQ(Printed(), "AB");
}

// LPT2 has nothing attached: printing times out, and the status says busy
// and not selected; LPT1's file gets nothing of it.
TEST_F(BiosPrinterTest, APortWithNothingAttachedTimesOut) {
  EXPECT_EQ(Printer(0x0041, 1), 0x01);
  EXPECT_EQ(Printer(0x0200, 1), 0x00);
  EXPECT_FALSE(std::filesystem::exists(PrinterFile()));
}

}  // namespace
}  // namespace pc
