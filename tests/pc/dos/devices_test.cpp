// Character devices by name, and handles the host never opened: whatever a
// program asks, it gets a DOS answer, never a host crash or a host file.
#include <map>

#include "dos_fixture.h"
#include "pc/dos/dos_layout.h"
#include "pc/dos/dos_records.h"

namespace pc::testing {
namespace {

class DosDeviceTest : public DosFixture {
 protected:
  // Writes `text` through `handle`; the registers after the call.
  Regs WriteText(uint16_t handle, const std::string& text) {
    machine->memory().CopyIn(Linear{kScratch} << 4 | 0x1000,
                             std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return Call(0x4000, [&](Regs& x) {
      x.bx = handle;
      x.cx = static_cast<uint16_t>(text.size());
      x.ds = kScratch;
      x.dx = 0x1000;
    });
  }

  // A stand-in BIOS serial service that keeps what is sent to each port.
  void WireSerialService() {
    Memory& mem = machine->memory();
    machine->code().Register(MakeFar(kBiosSegment, 0x0020), "serial stand-in", [this](Cpu& c) {
      if (c.r.AH() == 0x01) {
        sent[c.r.dx] += static_cast<char>(c.r.AL());
        c.r.SetAH(0x60);
      } else if (c.r.AH() == 0x03) {
        c.r.ax = 0x6000;  // nothing received
      }
    });
    mem.SetVector(0x14, MakeFar(kBiosSegment, 0x0020));
  }

  std::map<uint16_t, std::string> sent;
};

struct DeviceCase {
  const char* name;
  const char* path;
  uint16_t written = 5;  // of "hello": CLOCK$ takes only a whole clock record
};

class DosDeviceNameTest : public DosDeviceTest, public ::testing::WithParamInterface<DeviceCase> {};

// Opening, creating and writing a device name reaches the device; no host
// file of that name appears and the host process lives on.
TEST_P(DosDeviceNameTest, IsADeviceAndNoHostFile) {
  Start();
  for (uint16_t ax : {uint16_t{0x3D01}, uint16_t{0x3C00}}) {
    Regs r = CallPath(ax, GetParam().path);
    ASSERT_FALSE(r.Carry()) << GetParam().path << " error " << r.ax;
    uint16_t h = r.ax;
    EXPECT_EQ(Call(0x4400, [&](Regs& x) { x.bx = h; }).dx & 0x80, 0x80);
    r = WriteText(h, "hello");
    EXPECT_FALSE(r.Carry());
    EXPECT_EQ(r.ax, GetParam().written);
    EXPECT_FALSE(Call(0x3E00, [&](Regs& x) { x.bx = h; }).Carry());
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ADD_FAILURE() << "host file " << entry.path().filename();
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DosDeviceNameTest,
                         ::testing::Values(DeviceCase{"Clock", "CLOCK$", 0},
                                           DeviceCase{"ClockWithDrive", "C:\\CLOCK$", 0},
                                           DeviceCase{"Com1", "COM1"}, DeviceCase{"Com4", "com4"},
                                           DeviceCase{"Lpt1", "LPT1"},
                                           DeviceCase{"Lpt3", "LPT3.TXT"}, DeviceCase{"Prn", "PRN"},
                                           DeviceCase{"Aux", "AUX"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosDeviceTest, ASerialPortSendsToTheBiosServiceOfItsPort) {
  Start();
  WireSerialService();
  uint16_t com2 = CallPath(0x3D01, "COM2").ax;
  uint16_t aux = CallPath(0x3D01, "AUX").ax;
  WriteText(com2, "AT\r");
  WriteText(aux, "hi");
  EXPECT_EQ(sent[1], "AT\r");
  EXPECT_EQ(sent[0], "hi");  // AUX is COM1
}

// The open file table is guest memory: an entry a program marked in use
// that the kernel never opened is no file and no device.
TEST_F(DosDeviceTest, AHandleToAnEntryTheKernelNeverOpenedIsInvalid) {
  Start();
  constexpr int kForged = 7;
  auto& entry = machine->memory().Ref<OpenFileEntry>(
      MakeFar(Dos::kSegment,
              static_cast<uint16_t>(dos_layout::kOpenFileTable + kForged * sizeof(OpenFileEntry))));
  entry.refCount = 1;
  entry.openMode = 2;
  entry.drive = 0;  // A:, no such drive
  entry.deviceInfo = 0x0000;
  auto& psp = machine->memory().Ref<Psp>(MakeFar(dos->CurrentPsp(), 0));
  psp.handles[5] = kForged;

  EXPECT_EQ(WriteText(5, "x").ax, 6);
  EXPECT_EQ(Call(0x3F00,
                 [](Regs& x) {
                   x.bx = 5;
                   x.cx = 1;
                   x.ds = kScratch;
                   x.dx = 0;
                 })
                .ax,
            6);
  EXPECT_EQ(Call(0x4202, [](Regs& x) { x.bx = 5; }).ax, 6);
  EXPECT_EQ(Call(0x4406, [](Regs& x) { x.bx = 5; }).ax, 6);

  entry.deviceInfo = 0x0080;
  entry.device = 200;  // past every device
  EXPECT_EQ(WriteText(5, "x").ax, 6);
}

}  // namespace
}  // namespace pc::testing
