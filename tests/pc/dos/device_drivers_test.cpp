// The character devices' driver headers in DOS's memory and their strategy
// and interrupt routines, called with request packets as a print spooler
// calls them.
#include <cstring>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "pc/dos/dos_records.h"

namespace pc::testing {
namespace {

constexpr uint16_t kRequest = 0x0800;  // in scratch memory
constexpr uint16_t kBuffer = 0x0900;

class DosDeviceDriverTest : public DosFixture {
 protected:
  // NUL's header, in the list of lists function 52h points at.
  FarPtr NulHeader() {
    Regs r = Call(0x5200);
    return MakeFar(r.es, static_cast<uint16_t>(r.bx + offsetof(ListOfLists, nulDevice)));
  }
  static std::string NameOf(const DeviceHeader& h) {
    if (!(h.attributes & 0x8000)) return "<block>";
    std::string name(reinterpret_cast<const char*>(h.name), sizeof h.name);
    return name.substr(0, name.find(' '));
  }
  FarPtr HeaderNamed(const std::string& name) {
    FarPtr at = NulHeader();
    for (int i = 0; i < 32 && at.offset != 0xFFFF; ++i) {
      const auto& h = machine->memory().Ref<DeviceHeader>(at);
      if (NameOf(h) == name) return at;
      at = h.next;
    }
    return FarPtr{};
  }
  // A stand-in printer BIOS answering every call with `status` in AH and
  // keeping what it was given to print.
  void WirePrinter(uint8_t status) {
    FarPtr printer = MakeFar(kBiosSegment, 0x0500);
    machine->code().Register(printer, "printer stand-in", [this, status](Cpu& c) {
      if (c.r.AH() == 0x00 && !(status & 0x29)) printed += static_cast<char>(c.r.AL());
      c.r.SetAH(status);
    });
    machine->memory().SetVector(0x17, printer);
  }
  // The strategy routine, then the interrupt routine of the device's
  // driver, with a request for `command`; the request as the driver left it.
  DeviceRequest Request(const std::string& device, uint8_t command, const std::string& data = {}) {
    Memory& mem = machine->memory();
    mem.CopyIn(MakeFar(kScratch, kBuffer).ToLinear(),
               std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    auto& rq = mem.Ref<DeviceRequest>(MakeFar(kScratch, kRequest));
    std::memset(&rq, 0, sizeof rq);
    rq.length = sizeof rq;
    rq.command = command;
    rq.transfer = MakeFar(kScratch, kBuffer);
    rq.count = static_cast<uint16_t>(data.size());
    FarPtr header = HeaderNamed(device);
    const auto& h = mem.Ref<DeviceHeader>(header);
    Cpu& c = machine->cpu();
    Regs before = c.r;
    c.r.es = kScratch;
    c.r.bx = kRequest;
    c.CallFar(MakeFar(header.segment, h.strategy));
    c.CallFar(MakeFar(header.segment, h.interrupt));
    EXPECT_EQ(c.r.bx, kRequest) << "a driver keeps the caller's registers";
    c.r = before;
    return rq;
  }

  std::string printed;
};

TEST_F(DosDeviceDriverTest, TheChainFromNulListsTheDevicesInDos2Order) {
  Start();
  std::vector<std::string> names;
  FarPtr at = NulHeader();
  for (int i = 0; i < 32 && at.offset != 0xFFFF; ++i) {
    const auto& h = machine->memory().Ref<DeviceHeader>(at);
    names.push_back(NameOf(h));
    at = h.next;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"NUL", "CON", "AUX", "PRN", "CLOCK$", "<block>", "COM1",
                                      "LPT1", "LPT2", "LPT3", "COM2", "COM3", "COM4"}));
}

// DOS 2's PRINT finds the list device's driver through the FCB it opened.
TEST_F(DosDeviceDriverTest, AnFcbOpenOfPrnPointsAtItsDriver) {
  Start();
  FarPtr fcb = MakeFar(kScratch, 0x0100);
  Memory& mem = machine->memory();
  mem.Fill(fcb.ToLinear(), 37, 0);
  mem.CopyIn(fcb.ToLinear() + 1, std::span(reinterpret_cast<const uint8_t*>("PRN        "), 11));
  Regs r = Call(0x0F00, [&](Regs& x) {
    x.ds = fcb.segment;
    x.dx = fcb.offset;
  });
  ASSERT_EQ(r.AL(), 0);
  EXPECT_EQ(mem.Read8(fcb.Plus(0x18)) & 0x80, 0x80) << "a device";
  EXPECT_EQ(mem.ReadFar(fcb.Plus(0x19).ToLinear()), HeaderNamed("PRN"));
  EXPECT_NE(HeaderNamed("PRN"), FarPtr{});
}

struct PrinterCase {
  const char* name;
  uint8_t biosStatus;     // what interrupt 17h answers in AH
  uint16_t writeStatus;   // the request's status after writing "hello"
  uint16_t writeCount;    // and its count
  uint16_t outputStatus;  // after an output status request
  const char* printed;
};

class DosPrinterDriverTest : public DosDeviceDriverTest,
                             public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(DosPrinterDriverTest, ReportsThePrinterInTheStatusWord) {
  const PrinterCase& c = GetParam();
  Start();
  WirePrinter(c.biosStatus);
  DeviceRequest written = Request("LPT1", 0x08, "hello");
  EXPECT_EQ(written.status, c.writeStatus);
  EXPECT_EQ(written.count, c.writeCount);
  EXPECT_EQ(Request("LPT1", 0x0A).status, c.outputStatus);
  EXPECT_EQ(printed, c.printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosPrinterDriverTest,
                         ::testing::Values(PrinterCase{"Ready", 0x90, 0x0100, 5, 0x0100, "hello"},
                                           PrinterCase{"NothingAttached", 0x01, 0x8102, 0, 0x0300,
                                                       ""},
                                           PrinterCase{"OutOfPaper", 0x20, 0x8109, 0, 0x0300, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosDeviceDriverTest, NulSwallowsWritesAndAnUnknownCommandIsAnError) {
  Start();
  DeviceRequest rq = Request("NUL", 0x08, "gone");
  EXPECT_EQ(rq.status, 0x0100);
  EXPECT_EQ(rq.count, 4);
  EXPECT_EQ(Request("NUL", 0x7F).status, 0x8103);
}

}  // namespace
}  // namespace pc::testing
