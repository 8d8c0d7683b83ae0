// The character devices' driver headers in DOS's memory and their strategy
// and interrupt routines, called with request packets as a print spooler
// calls them.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "pc/dos/dos_records.h"
#include "pc/ems/ems_driver.h"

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
  // The names along the chain from NUL, as a program walking it sees them.
  std::vector<std::string> ChainNames() {
    std::vector<std::string> names;
    FarPtr at = NulHeader();
    for (int i = 0; i < 32 && at.offset != 0xFFFF; ++i) {
      const auto& h = machine->memory().Ref<DeviceHeader>(at);
      names.push_back(NameOf(h));
      at = h.next;
    }
    return names;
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

const std::vector<std::string> kDos2Chain = {"NUL",     "CON",  "AUX",  "PRN",  "CLOCK$",
                                             "<block>", "COM1", "LPT1", "LPT2", "LPT3",
                                             "COM2",    "COM3", "COM4"};

TEST_F(DosDeviceDriverTest, TheChainFromNulListsTheDevicesInDos2Order) {
  Start();
  EXPECT_EQ(ChainNames(), kDos2Chain);
}

// A loaded driver's header is in the chain right after NUL, where DOS links
// the drivers it loads, whether its device came before the kernel laid the
// chain out or after; a restart lays it out once again.
enum class EmsLoad { None, BeforeTheKernel, AfterBoot };
struct EmsChainCase {
  const char* name;
  EmsLoad load;
};

class DosAddedDeviceChainTest : public DosDeviceDriverTest,
                                public ::testing::WithParamInterface<EmsChainCase> {};

TEST_P(DosAddedDeviceChainTest, AWalkFromNulFindsTheExpandedMemoryDevice) {
  const EmsLoad load = GetParam().load;
  Start([&](Machine& m) {
    if (load == EmsLoad::BeforeTheKernel) m.Add<EmsDriver>(m, 256);
  });
  if (load == EmsLoad::AfterBoot) {
    dos->AddCharacterDevice(EmsDriver::kDeviceName, CharacterDeviceHooks{0x0080, true, false});
  }
  std::vector<std::string> expected = kDos2Chain;
  if (load != EmsLoad::None) expected.insert(expected.begin() + 1, "EMMXXXX0");
  EXPECT_EQ(ChainNames(), expected);
  if (load == EmsLoad::None) return;

  const auto& header = machine->memory().Ref<DeviceHeader>(HeaderNamed("EMMXXXX0"));
  EXPECT_EQ(header.attributes & 0x8000, 0x8000) << "a character device";
  EXPECT_EQ(Request("EMMXXXX0", 0x0A).status, 0x0100) << "output status: ready";
  EXPECT_EQ(Request("EMMXXXX0", 0x7F).status, 0x8103);
  Regs r = CallPath(0x3D02, "EMMXXXX0");
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(Call(0x4400, [&](Regs& x) { x.bx = r.ax; }).dx & 0x80, 0x80) << "still a device";

  machine->PowerOn();
  EXPECT_EQ(ChainNames(), expected) << "after a restart";
}

INSTANTIATE_TEST_SUITE_P(
    Loads, DosAddedDeviceChainTest,
    ::testing::Values(EmsChainCase{"NoDriver", EmsLoad::None},
                      EmsChainCase{"DriverBeforeTheKernel", EmsLoad::BeforeTheKernel},
                      EmsChainCase{"DeviceAddedAfterBoot", EmsLoad::AfterBoot}),
    [](const auto& info) { return std::string(info.param.name); });

// Each driver DOS loads goes in right after NUL, so the last one loaded is
// first; every added device has a header of its own, with its own interrupt
// routine, and the header area has room for four.
TEST_F(DosDeviceDriverTest, DevicesAddedInTurnEachGetTheirOwnHeader) {
  Start([](Machine& m) { m.Add<EmsDriver>(m, 256); });
  dos->AddCharacterDevice("DEVA", CharacterDeviceHooks{0x0080, true, false});
  dos->AddCharacterDevice("DEVB", CharacterDeviceHooks{0x0080, false, false});
  dos->AddCharacterDevice("DEVC", CharacterDeviceHooks{0x0080, true, false});
  std::vector<std::string> expected = kDos2Chain;
  expected.insert(expected.begin() + 1, {"DEVC", "DEVB", "DEVA", "EMMXXXX0"});
  EXPECT_EQ(ChainNames(), expected);

  std::vector<uint16_t> routines;
  for (const std::string& name : expected) {
    if (name == "<block>") continue;
    routines.push_back(machine->memory().Ref<DeviceHeader>(HeaderNamed(name)).interrupt);
  }
  std::sort(routines.begin(), routines.end());
  EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end()), routines.end())
      << "two headers share an interrupt routine";
  // Each request reaches its own device: DEVB says busy, its neighbours ready.
  EXPECT_EQ(Request("DEVA", 0x0A).status, 0x0100);
  EXPECT_EQ(Request("DEVB", 0x0A).status, 0x0300);
  EXPECT_EQ(Request("DEVC", 0x0A).status, 0x0100);
  EXPECT_EQ(Request("CON", 0x08, "ok").count, 2) << "CON still writes to the screen";

  // A driver publishing its device again refreshes the header it has.
  dos->AddCharacterDevice("DEVA", CharacterDeviceHooks{0x0081, true, false});
  EXPECT_EQ(machine->memory().Ref<DeviceHeader>(HeaderNamed("DEVA")).attributes & 0x1F, 0x01);
  EXPECT_THROW(dos->AddCharacterDevice("DEVD", CharacterDeviceHooks{}), std::length_error);
  EXPECT_EQ(ChainNames(), expected) << "a device refused leaves the chain";

  machine->PowerOn();
  EXPECT_EQ(ChainNames(), expected) << "after a restart";
}

// CLOCK$ reads and writes DOS 2's clock record: days since 1 January 1980,
// minutes, hours, hundredths, seconds. A program reaches it through the
// driver's routines or through a handle it opened on CLOCK$.
enum class ClockPath { Driver, Handle };

class DosClockDeviceTest : public DosDeviceDriverTest,
                           public ::testing::WithParamInterface<ClockPath> {
 protected:
  struct Transfer {
    uint16_t count;
    bool failed;  // the driver's error bit, or the handle call's carry
  };
  Transfer Move(uint8_t command, const std::string& data) {
    if (GetParam() == ClockPath::Driver) {
      DeviceRequest rq = Request("CLOCK$", command, data);
      return {rq.count, (rq.status & 0x8000) != 0};
    }
    Regs r = CallPath(0x3D02, "CLOCK$");
    EXPECT_FALSE(r.Carry());
    const uint16_t handle = r.ax;
    machine->memory().CopyIn(MakeFar(kScratch, kBuffer).ToLinear(),
                             std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    r = Call(command == 0x04 ? 0x3F00 : 0x4000, [&](Regs& x) {
      x.bx = handle;
      x.cx = static_cast<uint16_t>(data.size());
      x.ds = kScratch;
      x.dx = kBuffer;
    });
    Call(0x3E00, [&](Regs& x) { x.bx = handle; });
    return {r.ax, r.Carry()};
  }
  std::vector<uint8_t> ReadClock() {
    Transfer t = Move(0x04, std::string(6, '\0'));
    EXPECT_EQ(t.count, 6);
    EXPECT_FALSE(t.failed);
    auto bytes = machine->memory().Span(MakeFar(kScratch, kBuffer).ToLinear(), 6);
    return {bytes.begin(), bytes.end()};
  }
  void SetDosClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                   uint8_t second) {
    ASSERT_EQ(Call(0x2B00,
                   [&](Regs& x) {
                     x.cx = year;
                     x.dx = static_cast<uint16_t>(month << 8 | day);
                   })
                  .AL(),
              0);
    ASSERT_EQ(Call(0x2D00,
                   [&](Regs& x) {
                     x.cx = static_cast<uint16_t>(hour << 8 | minute);
                     x.dx = static_cast<uint16_t>(second << 8);
                   })
                  .AL(),
              0);
  }
  static std::string Record(uint16_t days, uint8_t minutes, uint8_t hours, uint8_t hundredths,
                            uint8_t seconds) {
    return {static_cast<char>(days & 0xFF), static_cast<char>(days >> 8),
            static_cast<char>(minutes),     static_cast<char>(hours),
            static_cast<char>(hundredths),  static_cast<char>(seconds)};
  }
};

TEST_P(DosClockDeviceTest, AReadGivesTheDosDateAndTime) {
  Start();
  struct Moment {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    uint16_t days;  // since 1 January 1980, counted on a calendar
  };
  for (Moment m : {Moment{2000, 2, 29, 7, 5, 9, 7364}, Moment{2026, 12, 26, 13, 45, 30, 17161}}) {
    SetDosClock(m.year, m.month, m.day, m.hour, m.minute, m.second);
    std::vector<uint8_t> record = ReadClock();
    EXPECT_EQ(record[0] | record[1] << 8, m.days) << m.year;
    EXPECT_EQ(record[2], m.minute);
    EXPECT_EQ(record[3], m.hour);
    EXPECT_LT(record[4], 10) << "hundredths: the calls between took little time";
    EXPECT_EQ(record[5], m.second);
  }
}

TEST_P(DosClockDeviceTest, AWriteSetsTheDosClock) {
  Start();
  Transfer t = Move(0x08, Record(7304, 59, 23, 40, 58));  // 1999-12-31 23:59:58.40
  EXPECT_EQ(t.count, 6);
  EXPECT_FALSE(t.failed);
  Regs date = Call(0x2A00);
  EXPECT_EQ(date.cx, 1999);
  EXPECT_EQ(date.dx, 12 << 8 | 31);
  EXPECT_EQ(date.AL(), 5) << "a Friday";
  Regs time = Call(0x2C00);
  EXPECT_EQ(time.cx, 23 << 8 | 59);
  EXPECT_EQ(time.DH(), 58);
  EXPECT_GE(time.DL(), 40) << "the record's hundredths";
  EXPECT_LT(time.DL(), 50);

  // The last day the date functions take, 2099-12-31.
  t = Move(0x08, Record(43829, 0, 12, 0, 0));
  EXPECT_EQ(t.count, 6);
  EXPECT_FALSE(t.failed);
  EXPECT_EQ(Call(0x2A00).cx, 2099);
}

// A read shorter than the record gives its first bytes and nothing past them.
TEST_P(DosClockDeviceTest, AShortReadGivesTheRecordsFirstBytes) {
  Start();
  SetDosClock(2026, 12, 26, 13, 45, 30);
  const std::vector<uint8_t> marks(6, 0xAA);
  machine->memory().CopyIn(MakeFar(kScratch, kBuffer).ToLinear(), marks);
  Transfer t = Move(0x04, std::string(4, '\xAA'));
  EXPECT_EQ(t.count, 4);
  EXPECT_FALSE(t.failed);
  auto bytes = machine->memory().Span(MakeFar(kScratch, kBuffer).ToLinear(), 6);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 17161);
  EXPECT_EQ(bytes[2], 45);
  EXPECT_EQ(bytes[3], 13);
  EXPECT_EQ(bytes[4], 0xAA) << "past the count";
  EXPECT_EQ(bytes[5], 0xAA) << "past the count";
}

TEST_P(DosClockDeviceTest, ARecordOutOfRangeOrCutShortLeavesTheClock) {
  Start();
  SetDosClock(2026, 12, 26, 13, 45, 30);
  // Hours, minutes, seconds, hundredths one past their range; the day after
  // 2099-12-31; a record cut short.
  for (const std::string& bad :
       {Record(7304, 0, 24, 0, 0), Record(7304, 60, 0, 0, 0), Record(7304, 0, 0, 0, 60),
        Record(7304, 0, 0, 100, 0), Record(43830, 0, 0, 0, 0),
        Record(7304, 0, 0, 0, 0).substr(0, 4)}) {
    Transfer t = Move(0x08, bad);
    EXPECT_EQ(t.count, 0) << "nothing written";
    EXPECT_EQ(t.failed, GetParam() == ClockPath::Driver) << "the driver says write fault";
  }
  EXPECT_EQ(Call(0x2A00).cx, 2026);
  EXPECT_EQ(Call(0x2C00).cx, 13 << 8 | 45);
}

INSTANTIATE_TEST_SUITE_P(Paths, DosClockDeviceTest,
                         ::testing::Values(ClockPath::Driver, ClockPath::Handle),
                         [](const auto& info) {
                           return info.param == ClockPath::Driver ? "Driver" : "Handle";
                         });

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
  DeviceRequest read = Request("LPT1", 0x04, "xx");
  EXPECT_EQ(read.status, 0x8103) << "a printer is never read from";
  EXPECT_EQ(read.count, 0);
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
