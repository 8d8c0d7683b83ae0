// The character devices' drivers as DOS 2 lays them out in its memory: a
// header for each, chained from NUL in the list of lists in DOS 2's order
// (NUL, CON, AUX, PRN, CLOCK$, the disks' block device, COM1, LPT1-LPT3,
// then COM2-COM4), with a strategy and an interrupt routine that a program
// may call itself with a request packet, as DOS 2's PRINT does for the list
// device it opened with an FCB. The routines follow the published device
// driver interface: the strategy routine takes the request at ES:BX, the
// interrupt routine serves it and sets its status word.
#include <cstring>

#include "pc/dos/dos_devices.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

enum class DriverCommand : uint8_t {
  Init = 0x00,
  Input = 0x04,
  NondestructiveInput = 0x05,
  InputStatus = 0x06,
  InputFlush = 0x07,
  Output = 0x08,
  OutputVerify = 0x09,
  OutputStatus = 0x0A,
  OutputFlush = 0x0B,
  Open = 0x0D,
  Close = 0x0E,
  OutputUntilBusy = 0x10,
};

constexpr uint16_t kStatusError = 0x8000;
constexpr uint16_t kStatusBusy = 0x0200;
constexpr uint16_t kStatusDone = 0x0100;
// The error codes in the status word's low byte.
constexpr uint8_t kUnknownCommand = 0x03;
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kOutOfPaper = 0x09;
constexpr uint8_t kWriteFault = 0x0A;

// What the printer BIOS reports in AH.
constexpr uint8_t kPrinterTimeOut = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterPaperOut = 0x20;
constexpr uint8_t kPrinterNotBusy = 0x80;

constexpr FarPtr kChainEnd{0xFFFF, 0xFFFF};

// The chain's order by name; the disks' block device follows CLOCK$.
constexpr const char* kChainOrder[] = {"CON",  "AUX",  "PRN",  "CLOCK$", "COM1", "LPT1",
                                       "LPT2", "LPT3", "COM2", "COM3",   "COM4"};
constexpr size_t kBlockDeviceAfter = 4;  // entries of kChainOrder before the disks

}  // namespace

void DosDevices::SetupDrivers() {
  CodeMap& code = machine_.code();
  auto& lol = mem_.Ref<ListOfLists>(MakeFar(kSegment, kListOfLists));
  code.Register(
      MakeFar(kSegment, kDeviceStrategy), "DOS device strategy",
      [this](Cpu& c) {
        mem_.WriteFar(MakeFar(kSegment, kDeviceRequest).ToLinear(), MakeFar(c.r.es, c.r.bx));
      },
      kPlatformCode, {}, CodeKind::FarProcedure);

  for (auto& d : devices_) d.header = 0;
  const uint16_t nulHeader = kListOfLists + offsetof(ListOfLists, nulDevice);
  FillDeviceHeader(nulHeader, static_cast<size_t>(Named("NUL")));

  uint16_t previous = nulHeader;
  auto link = [&](uint16_t at) {
    mem_.Ref<DeviceHeader>(MakeFar(kSegment, previous)).next = MakeFar(kSegment, at);
    previous = at;
  };
  uint16_t nextHeader = kDeviceHeaders;
  for (size_t i = 0; i < std::size(kChainOrder); ++i) {
    if (i == kBlockDeviceAfter) {
      auto& disk = mem_.Ref<DeviceHeader>(MakeFar(kSegment, kDiskHeader));
      disk.attributes = 0x0800;
      std::memset(disk.name, 0, sizeof disk.name);
      disk.name[0] = 26;  // units
      link(kDiskHeader);
    }
    size_t device = static_cast<size_t>(Named(kChainOrder[i]));
    uint16_t at = devices_[device].name == "CON" ? kConsoleHeader : nextHeader;
    if (at == nextHeader) nextHeader = static_cast<uint16_t>(nextHeader + sizeof(DeviceHeader));
    FillDeviceHeader(at, device);
    link(at);
  }
  mem_.Ref<DeviceHeader>(MakeFar(kSegment, previous)).next = kChainEnd;
  lol.clockDevice = MakeFar(kSegment, devices_[static_cast<size_t>(Named("CLOCK$"))].header);
  for (size_t device = builtinDevices_; device < devices_.size(); ++device) {
    ChainAddedDevice(device);
  }
  driversLaidOut_ = true;
}

// A header: its attributes from the device's information word (character
// device, standard input and output, NUL, CLOCK$, int 29h output), its name
// blank-padded, the shared strategy routine and the device's own interrupt
// routine.
void DosDevices::FillDeviceHeader(uint16_t at, size_t device) {
  Device& d = devices_[device];
  auto& h = mem_.Ref<DeviceHeader>(MakeFar(kSegment, at));
  std::memset(h.name, ' ', sizeof h.name);
  std::memcpy(h.name, d.name.data(), std::min(d.name.size(), sizeof h.name));
  h.attributes = static_cast<uint16_t>(0x8000 | (d.hooks.deviceInfo & 0x1F));
  h.strategy = kDeviceStrategy;
  h.interrupt = static_cast<uint16_t>(kDeviceInterrupts + 4 * device);
  machine_.code().Register(
      MakeFar(kSegment, h.interrupt), "DOS " + d.name + " driver",
      [this, device](Cpu&) { ServeDeviceRequest(device); }, kPlatformCode, {},
      CodeKind::FarProcedure);
  d.header = at;
}

// A device a driver adds goes in right after NUL, where DOS links the
// drivers it loads, so a walk of the chain finds it before the built-in
// devices.
void DosDevices::ChainAddedDevice(size_t device) {
  const size_t slot =
      device - builtinDevices_;  // below kAddedDevices: AddCharacterDevice saw to it
  const uint16_t at = static_cast<uint16_t>(kAddedDeviceHeaders + slot * sizeof(DeviceHeader));
  auto& nul = mem_.Ref<ListOfLists>(MakeFar(kSegment, kListOfLists)).nulDevice;
  const FarPtr after = nul.next;
  FillDeviceHeader(at, device);
  mem_.Ref<DeviceHeader>(MakeFar(kSegment, at)).next = after;
  nul.next = MakeFar(kSegment, at);
}

FarPtr DosDevices::HeaderOf(const Device& d) const {
  return d.header ? MakeFar(kSegment, d.header) : FarPtr{};
}

void DosDevices::ServeDeviceRequest(size_t device) {
  Regs saved = cpu_.r;
  const Device& d = devices_[device];
  FarPtr at = mem_.ReadFar(MakeFar(kSegment, kDeviceRequest).ToLinear());
  auto& rq = mem_.Ref<DeviceRequest>(at);
  uint16_t status = kStatusDone;
  switch (static_cast<DriverCommand>(rq.command)) {
    case DriverCommand::Init:
    case DriverCommand::InputStatus:
    case DriverCommand::InputFlush:
    case DriverCommand::OutputFlush:
    case DriverCommand::Open:
    case DriverCommand::Close:
      break;
    case DriverCommand::Input:
    case DriverCommand::Output:
    case DriverCommand::OutputVerify:
    case DriverCommand::OutputUntilBusy:
      status = DriverTransfer(d, rq);
      break;
    case DriverCommand::NondestructiveInput: {
      uint16_t key = 0;
      if (d.kind == Device::Kind::Console && terminal_.KeyAvailable(&key)) {
        rq.media = static_cast<uint8_t>(key);
      } else {
        status |= kStatusBusy;
      }
      break;
    }
    case DriverCommand::OutputStatus:
      status = DriverOutputStatus(d);
      break;
    default:
      status = kStatusError | kStatusDone | kUnknownCommand;
      break;
  }
  rq.status = status;
  cpu_.r = saved;
}

// A read or write of the request's buffer. The printer's errors come back
// in the status word, for the caller to report: a driver asks nobody.
uint16_t DosDevices::DriverTransfer(const Device& d, DeviceRequest& rq) {
  const bool input = rq.command == static_cast<uint8_t>(DriverCommand::Input);
  FarPtr buffer = rq.transfer;
  uint16_t count = rq.count;
  if (input && d.kind == Device::Kind::PrinterPort) {
    rq.count = 0;
    return kStatusError | kStatusDone | kUnknownCommand;
  }
  if (d.kind == Device::Kind::Clock && !input) {
    if (ClockWrite(buffer, count)) return kStatusDone;
    rq.count = 0;
    return kStatusError | kStatusDone | kWriteFault;
  }
  if (input) {
    rq.count = Read(d, buffer, count);
    return kStatusDone;
  }
  if (d.kind != Device::Kind::PrinterPort) {
    uint16_t done = 0;
    Send(d, buffer, count, done);
    rq.count = done;
    return kStatusDone;
  }
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t ah = PrinterCall(0x00, d.port, mem_.Read8(buffer.Plus(i)));
    if (ah & (kPrinterTimeOut | kPrinterIoError | kPrinterPaperOut)) {
      rq.count = i;
      return kStatusError | kStatusDone | ((ah & kPrinterPaperOut) ? kOutOfPaper : kNotReady);
    }
  }
  return kStatusDone;
}

uint16_t DosDevices::DriverOutputStatus(const Device& d) {
  if (d.kind == Device::Kind::Custom && !d.hooks.outputReady) return kStatusDone | kStatusBusy;
  if (d.kind != Device::Kind::PrinterPort) return kStatusDone;
  uint8_t ah = PrinterCall(0x02, d.port, 0);
  bool ready = (ah & kPrinterNotBusy) && !(ah & (kPrinterTimeOut | kPrinterIoError));
  return ready ? kStatusDone : kStatusDone | kStatusBusy;
}

uint8_t DosDevices::PrinterCall(uint8_t function, uint8_t port, uint8_t value) {
  if (mem_.Vector(0x17).IsNull()) return kPrinterTimeOut;
  cpu_.r.ax = static_cast<uint16_t>(function << 8 | value);
  cpu_.r.dx = port;
  cpu_.Int(0x17);
  return cpu_.r.AH();
}

}  // namespace pc
