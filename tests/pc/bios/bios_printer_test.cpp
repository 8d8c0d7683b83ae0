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

// The BIOS finds a printer's port through the data area, so a program that
// swaps LPT1's and LPT2's entries (as port-swapping utilities do) sends
// LPT2's output to the printer.
TEST_F(BiosPrinterTest, SwappedDataAreaEntriesMoveThePrinter) {
  const uint16_t lpt1 = data().lptPorts[0];
  data().lptPorts[0] = data().lptPorts[1];
  data().lptPorts[1] = lpt1;
  EXPECT_EQ(Printer(0x0041, 0), 0x01) << "LPT1 now has nothing attached";
  EXPECT_EQ(Printer(0x0042, 1), 0x90);
  EXPECT_EQ(Printed(), "B");
}

// The printer answers on whichever LPT number's entry names its port, and
// only there: an entry naming another port, or a number past the table of
// three (whatever the word after it holds), has nothing attached.
struct DataAreaEntryCase {
  const char* name;
  uint16_t entryOffset;  // in the data area
  uint16_t value;
  uint16_t port;  // DX
  uint8_t ah;     // after printing 'A'
  const char* printed;
};

class BiosPrinterEntryTest : public BiosPrinterTest,
                             public ::testing::WithParamInterface<DataAreaEntryCase> {};

TEST_P(BiosPrinterEntryTest, ThePortTheEntryNamesDecides) {
  const DataAreaEntryCase& c = GetParam();
  m.memory().Write16(MakeFar(kBiosDataSegment, c.entryOffset), c.value);
  EXPECT_EQ(Printer(0x0041, c.port), c.ah);
  EXPECT_EQ(Printed(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BiosPrinterEntryTest,
    ::testing::Values(DataAreaEntryCase{"Lpt3NamesThePrinter", 0x0C, 0x378, 2, 0x90, "A"},
                      DataAreaEntryCase{"Lpt1NamesAnotherPort", 0x08, 0x278, 0, 0x01, ""},
                      DataAreaEntryCase{"PastTheTable", 0x0E, 0x378, 3, 0x01, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Power-on lists the printer ports at 0040:0008 and counts them in the
// equipment word's bits 14-15, as PRINT and MODE read them.
struct PrinterPortsCase {
  const char* name;
  bool printer;       // --lpt1 FILE
  uint16_t lpt1;      // 0040:0008
  uint16_t printers;  // equipment bits 14-15
};

class BiosPrinterPortsTest : public ::testing::TestWithParam<PrinterPortsCase> {};

TEST_P(BiosPrinterPortsTest, PowerOnListsTheConfiguredPorts) {
  const PrinterPortsCase& c = GetParam();
  BiosFixture pc(c.printer ? WithPrinter() : MachineConfig{});
  const Memory& mem = pc.m.memory();
  EXPECT_EQ(mem.Read16(MakeFar(kBiosDataSegment, 0x08)), c.lpt1);
  EXPECT_EQ(mem.Read16(MakeFar(kBiosDataSegment, 0x0A)), 0);
  EXPECT_EQ(mem.Read16(MakeFar(kBiosDataSegment, 0x0C)), 0);
  const uint16_t equipment = pc.Int(0x11, 0);
  EXPECT_EQ(equipment >> 14, c.printers);
  EXPECT_EQ(mem.Read16(MakeFar(kBiosDataSegment, 0x10)), equipment);
  EXPECT_EQ(equipment & 0x0030, 0x0020) << "the video bits stay as they were";
}

INSTANTIATE_TEST_SUITE_P(Configs, BiosPrinterPortsTest,
                         ::testing::Values(PrinterPortsCase{"PrinterFile", true, 0x378, 1},
                                           PrinterPortsCase{"NoPrinter", false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
