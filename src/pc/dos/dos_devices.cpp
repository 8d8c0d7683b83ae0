// The character devices and their reads and writes (dos_devices.h).
#include "pc/dos/dos_devices.h"

#include <cstring>

#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

DosDevices::DosDevices(DosKernel& kernel, DosTerminal& terminal)
    : DosFamily(kernel), terminal_(terminal) {
  devices_.push_back({"CON", {0x80D3, true, false}, Device::Kind::Console});
  devices_.push_back({"NUL", {0x8084, true, false}, Device::Kind::Null});
  devices_.push_back({"CLOCK$", {0x80C8, true, false}, Device::Kind::Clock});
  // The ports reach the BIOS serial and printer services; AUX is COM1 and
  // PRN is LPT1, as in DOS.
  devices_.push_back({"AUX", {0x80C0, true, false}, Device::Kind::SerialPort, 0});
  devices_.push_back({"PRN", {0xA0C0, true, false}, Device::Kind::PrinterPort, 0});
  for (uint8_t n = 0; n < 4; ++n) {
    devices_.push_back(
        {"COM" + std::to_string(n + 1), {0x80C0, true, false}, Device::Kind::SerialPort, n});
  }
  for (uint8_t n = 0; n < 3; ++n) {
    devices_.push_back(
        {"LPT" + std::to_string(n + 1), {0xA0C0, true, false}, Device::Kind::PrinterPort, n});
  }
}

void DosDevices::AddCharacterDevice(std::string name, CharacterDeviceHooks hooks) {
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Whatever a driver says, a character device's information word says it
  // is one: that bit is what the handle calls go by.
  hooks.deviceInfo = static_cast<uint16_t>(hooks.deviceInfo | 0x80);
  for (auto& d : devices_) {
    if (d.name == name) {
      d.hooks = hooks;
      d.kind = Device::Kind::Custom;
      return;
    }
  }
  devices_.push_back({std::move(name), hooks, Device::Kind::Custom});
}

int DosDevices::FindDevice(const DosPath& path) const {
  std::string name = path.Name();
  std::string base = name.substr(0, name.find('.'));
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name == base) return static_cast<int>(i);
  }
  return -1;
}

// A serial line that does not answer takes the rest nowhere, as the BIOS
// time-out leaves it; a printer that is not ready is a critical error.
DosError DosDevices::PortWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done) {
  done = count;
  bool serial = d.kind == Device::Kind::SerialPort;
  uint8_t vector = serial ? 0x14 : 0x17;
  if (mem_.Vector(vector).IsNull()) return DosError::None;
  Regs saved = cpu_.r;
  DosError result = DosError::None;
  for (uint16_t i = 0; i < count; ++i) {
    cpu_.r.ax = static_cast<uint16_t>((serial ? 0x0100 : 0x0000) | mem_.Read8(buffer.Plus(i)));
    cpu_.r.dx = d.port;
    cpu_.Int(vector);
    uint8_t status = cpu_.r.AH();
    if (serial) {
      if (status & 0x80) break;
      continue;
    }
    // Time-out, I/O error or out of paper.
    if ((status & 0x29) == 0) continue;
    uint8_t code = (status & 0x20) ? DosKernel::kPrinterOutOfPaper : DosKernel::kDeviceNotReady;
    uint8_t answer = DeviceCriticalError(d, code);
    if (answer == 1) {
      --i;  // retry the same character
      continue;
    }
    if (answer == 3) {
      done = i;
      result = DosError::FailOnInt24;
    }
    break;  // ignore: the rest counts as written
  }
  cpu_.r = saved;
  return result;
}

uint16_t DosDevices::PortRead(const Device& d, FarPtr buffer, uint16_t count) {
  // What the line has already brought; a printer port brings nothing.
  if (d.kind != Device::Kind::SerialPort || mem_.Vector(0x14).IsNull()) return 0;
  Regs saved = cpu_.r;
  uint16_t n = 0;
  while (n < count) {
    cpu_.r.ax = 0x0300;
    cpu_.r.dx = d.port;
    cpu_.Int(0x14);
    if ((cpu_.r.AH() & 0x81) != 0x01) break;
    cpu_.r.ax = 0x0200;
    cpu_.r.dx = d.port;
    cpu_.Int(0x14);
    if (cpu_.r.AH() & 0x80) break;
    mem_.Write8(buffer.Plus(n++), cpu_.r.AL());
  }
  cpu_.r = saved;
  return n;
}

uint16_t DosDevices::DeviceRead(const Device& d, FarPtr buffer, uint16_t count) {
  switch (d.kind) {
    case Device::Kind::Console:
      return terminal_.ReadConsoleHandle(buffer, count);
    case Device::Kind::SerialPort:
      return PortRead(d, buffer, count);
    default:
      return 0;
  }
}

DosError DosDevices::DeviceWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done) {
  done = count;
  if (d.kind == Device::Kind::Console) {
    terminal_.CheckBreak();
    for (uint16_t i = 0; i < count; ++i) terminal_.ConsoleOut(mem_.Read8(buffer.Plus(i)));
  } else if (d.kind == Device::Kind::SerialPort || d.kind == Device::Kind::PrinterPort) {
    return PortWrite(d, buffer, count, done);
  }
  return DosError::None;
}

int DosDevices::DeviceNamed(std::string_view name) const {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name == name) return static_cast<int>(i);
  }
  return 0;
}

uint8_t DosDevices::DeviceCriticalError(const Device& d, uint8_t errorCode) {
  // The handler finds the device's header at BP:SI: its driver's own, or
  // for a device without one a header made up for the call.
  if (d.header) return kernel_.CriticalError(0, 0x80 | 0x01, errorCode, d.header);
  auto& header = mem_.Ref<DeviceHeader>(MakeFar(kSegment, kDeviceErrorHeader));
  header.next = FarPtr{0xFFFF, 0xFFFF};
  header.attributes = 0x8000;  // a character device
  std::memset(header.name, ' ', sizeof header.name);
  std::memcpy(header.name, d.name.data(), std::min(d.name.size(), sizeof header.name));
  return kernel_.CriticalError(0, 0x80 | 0x01, errorCode, kDeviceErrorHeader);
}

}  // namespace pc
