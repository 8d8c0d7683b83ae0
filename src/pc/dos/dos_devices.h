// The character devices: CON, NUL, CLOCK$, AUX and COM1-COM4 (the BIOS
// serial service), PRN and LPT1-LPT3 (the BIOS printer service) and those
// drivers add (EMMXXXX0), found by name in every directory; their reads and
// writes as handles and FCBs make them, a printer's critical errors, and
// their drivers' headers in DOS 2's chain from NUL (dos_device_drivers.cpp).
// Needs the kernel and the terminal (CON).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_terminal.h"

namespace pc {

// What a character device answers (the expanded-memory driver publishes
// EMMXXXX0 with it).
struct CharacterDeviceHooks {
  uint16_t deviceInfo = 0x80C0;  // IOCTL 4400h; bit 7: character device
  bool outputReady = true;       // IOCTL 4407h
  bool remote = false;           // IOCTL 440Ah bit 15: reached over a network
};

struct DosDevice {
  std::string name;
  CharacterDeviceHooks hooks;
  enum class Kind { Console, Null, Clock, SerialPort, PrinterPort, Custom } kind;
  uint8_t port = 0;     // COM or LPT number less one
  uint16_t header = 0;  // its driver's header in the kernel's segment; 0 for none
};

class DosDevices : DosFamily {
 public:
  using Device = DosDevice;

  DosDevices(DosKernel& kernel, DosTerminal& terminal);

  // A character device that open, close and IOCTL find by name, and a walk
  // of the driver chain from NUL; a new name takes one of a few header slots
  // (std::length_error when they are full).
  void AddCharacterDevice(std::string name, CharacterDeviceHooks hooks);
  size_t Count() const { return devices_.size(); }
  const Device& At(size_t index) const { return devices_[index]; }
  // The device a path names (its extension aside), or -1.
  int Find(const DosPath& path) const;
  // The index of a device DOS itself has; CON's for none.
  int Named(std::string_view name) const;

  // A transfer to or from a character device, as a handle's read and write
  // make it.
  uint16_t Read(const Device& d, FarPtr buffer, uint16_t count);
  DosError Write(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done);
  DosError PortWrite(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done);
  uint16_t PortRead(const Device& d, FarPtr buffer, uint16_t count);
  // CLOCK$'s transfers of the DOS clock: bytes read; whether a write set it.
  uint16_t ClockRead(FarPtr buffer, uint16_t count);
  bool ClockWrite(FarPtr buffer, uint16_t count);
  // Interrupt 24h about a device, with its header at BP:SI.
  uint8_t DeviceCriticalError(const Device& d, uint8_t errorCode);

  // --- The drivers (dos_device_drivers.cpp) ---
  // Lays out the headers of the character devices and the disks' block
  // device, chained from NUL, and registers their driver routines.
  void SetupDrivers();
  FarPtr HeaderOf(const Device& d) const;

 private:
  // The index of the device named exactly `name`, or -1.
  int IndexOf(std::string_view name) const;
  // Write's transfer without its Ctrl-C check: a driver's output request
  // makes the same one.
  DosError Send(const Device& d, FarPtr buffer, uint16_t count, uint16_t& done);
  void FillDeviceHeader(uint16_t at, size_t device);
  void ChainAddedDevice(size_t device);
  void ServeDeviceRequest(size_t device);
  uint16_t DriverTransfer(const Device& d, DeviceRequest& rq);
  uint16_t DriverOutputStatus(const Device& d);
  // Interrupt 17h function `function` for the printer port; AH as it answers.
  uint8_t PrinterCall(uint8_t function, uint8_t port, uint8_t value);

  DosTerminal& terminal_;
  std::vector<Device> devices_;
  size_t builtinDevices_ = 0;  // devices_ from here on were added by drivers
  bool driversLaidOut_ = false;
};

}  // namespace pc
