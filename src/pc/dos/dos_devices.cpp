// The character devices and their reads and writes (dos_devices.h).
#include "pc/dos/dos_devices.h"

#include <algorithm>
#include <stdexcept>

#include "pc/dos/civil_date.h"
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
  builtinDevices_ = devices_.size();
}

void DosDevices::AddCharacterDevice(std::string name, CharacterDeviceHooks hooks) {
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Whatever a driver says, a character device's information word says it
  // is one: that bit is what the handle calls go by.
  hooks.deviceInfo = static_cast<uint16_t>(hooks.deviceInfo | 0x80);
  if (const int i = IndexOf(name); i >= 0) {
    Device& d = devices_[static_cast<size_t>(i)];
    d.hooks = hooks;
    d.kind = Device::Kind::Custom;
    if (driversLaidOut_ && d.header) FillDeviceHeader(d.header, static_cast<size_t>(i));
    return;
  }
  if (devices_.size() - builtinDevices_ >= kAddedDevices) {
    throw std::length_error("DOS: no room for the header of device " + name);
  }
  devices_.push_back({std::move(name), hooks, Device::Kind::Custom});
  if (driversLaidOut_) ChainAddedDevice(devices_.size() - 1);
}

int DosDevices::Find(const DosPath& path) const {
  std::string name = path.Name();
  return IndexOf(std::string_view(name).substr(0, name.find('.')));
}

int DosDevices::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name == name) return static_cast<int>(i);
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

uint16_t DosDevices::Read(const Device& d, FarPtr buffer, uint16_t count) {
  switch (d.kind) {
    case Device::Kind::Console:
      return terminal_.ReadConsoleHandle(buffer, count);
    case Device::Kind::SerialPort:
      return PortRead(d, buffer, count);
    case Device::Kind::Clock:
      return ClockRead(buffer, count);
    default:
      return 0;
  }
}

DosError DosDevices::Write(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done) {
  if (d.kind == Device::Kind::Console) terminal_.CheckBreak();
  return Send(d, buffer, count, done);
}

DosError DosDevices::Send(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done) {
  done = count;
  if (d.kind == Device::Kind::Console) {
    for (uint16_t i = 0; i < count; ++i) terminal_.ConsoleOut(mem_.Read8(buffer.Plus(i)));
  } else if (d.kind == Device::Kind::SerialPort || d.kind == Device::Kind::PrinterPort) {
    return PortWrite(d, buffer, count, done);
  } else if (d.kind == Device::Kind::Clock && !ClockWrite(buffer, count)) {
    done = 0;
  }
  return DosError::None;
}

// CLOCK$'s record of the DOS clock; a read shorter than the record gives
// its first bytes.
uint16_t DosDevices::ClockRead(FarPtr buffer, uint16_t count) {
  const int64_t now = kernel_.ClockMicros();
  const TimeOfDay time = TimeOfDayOf(now);
  ClockRecord record{};
  record.days = static_cast<uint16_t>(now / kMicrosPerDay);
  record.hours = time.hours;
  record.minutes = time.minutes;
  record.seconds = time.seconds;
  record.hundredths = time.hundredths;
  const auto n = static_cast<uint16_t>(std::min<size_t>(count, sizeof record));
  mem_.CopyIn(buffer.ToLinear(), std::span(reinterpret_cast<const uint8_t*>(&record), n));
  return n;
}

// Sets the DOS clock from a whole record whose date and time the date and
// time functions would accept; anything else leaves the clock alone.
bool DosDevices::ClockWrite(FarPtr buffer, uint16_t count) {
  if (count < sizeof(ClockRecord) || !mem_.Holds<ClockRecord>(buffer)) return false;
  const auto& record = mem_.Ref<ClockRecord>(buffer);
  constexpr int64_t kLastDay = DaysFromCivil(2099, 12, 31) - kDays1980;
  const TimeOfDay time{record.hours, record.minutes, record.seconds, record.hundredths};
  if (record.days > kLastDay || !IsValidTime(time)) return false;
  kernel_.SetClockMicros(int64_t{record.days} * kMicrosPerDay + MicrosOf(time));
  return true;
}

int DosDevices::Named(std::string_view name) const {
  return std::max(IndexOf(name), 0);
}

uint8_t DosDevices::DeviceCriticalError(const Device& d, uint8_t errorCode) {
  // The handler finds the device's driver header at BP:SI; every device has
  // one once the chain is laid out at power-on.
  return kernel_.CriticalError(0, 0x80 | 0x01, errorCode, d.header);
}

}  // namespace pc
