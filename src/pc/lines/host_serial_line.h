// A serial port wired to the host: a real serial device (a modem on
// /dev/ttyS0 or /dev/ttyUSB0) or a new pseudo-terminal for another program
// to open.
//
// - termios raw mode with the speed, parity, data and stop bits the UART is
//   programmed with (a speed the host lacks takes the nearest lower one);
// - DTR and RTS follow the modem control register; CTS, DSR, RI and DCD of
//   the device are passed to the modem status register;
// - bytes go both ways in real time: received bytes are polled and handed
//   to the UART no faster than it can take them;
// - a device is locked the way serial programs on Linux do it: a UUCP lock
//   file /var/lock/LCK..NAME holding the owner's pid in ten columns, a stale
//   lock (its process is gone) taken over, plus TIOCEXCL on the open device.
#pragma once

#include <memory>
#include <string>

#include "pc/lines/line.h"
#include "pc/machine/event_log.h"
#include "pc/machine/scheduler.h"

namespace pc {

class HostSerialLine : public Line {
 public:
  static constexpr Micros kPollUs = 2 * kMicrosPerMs;
  // Bytes allowed on the wire towards the UART before polling stops reading.
  static constexpr size_t kMaxPending = 4;

  // Opens `device`; throws std::runtime_error with a clear reason when the
  // device is missing, busy or not a serial port.
  static std::unique_ptr<HostSerialLine> OpenDevice(const std::string& name,
                                                    const std::string& device, Scheduler& scheduler,
                                                    EventLog& log,
                                                    const std::string& lockDir = "/var/lock");
  // Creates a pseudo-terminal; its path is printed on stderr and logged.
  static std::unique_ptr<HostSerialLine> OpenPty(const std::string& name, Scheduler& scheduler,
                                                 EventLog& log);
  ~HostSerialLine() override;

  void Attach(LinePort& port) override;
  void Transmit(uint8_t byte) override;
  void SetControl(bool dtr, bool rts) override;
  void SetFormat(const LineFormat& format) override;

  // The path of the device or of the pseudo-terminal's other side.
  const std::string& path() const { return path_; }

 private:
  HostSerialLine(std::string name, Scheduler& scheduler, EventLog& log);
  void Poll();
  void SchedulePoll();
  void ApplyFormat();

  std::string name_;
  Scheduler& scheduler_;
  EventLog& log_;
  LinePort* port_ = nullptr;
  int fd_ = -1;
  int slaveFd_ = -1;  // a pty keeps its other side open, so it never hangs up
  bool isPty_ = false;
  std::string path_;
  std::string lockFile_;
  LineFormat format_{};
  bool formatKnown_ = false;
  std::string outgoing_;  // bytes the host would not take yet
  Scheduler::EventId pollEvent_ = 0;
  ModemInputs lastInputs_{};
};

}  // namespace pc
