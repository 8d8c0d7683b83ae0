// A serial port wired to the host: a real serial device (a modem on
// /dev/ttyS0 or /dev/ttyUSB0, or another program's pseudo-terminal such as a
// software modem's) or a new pseudo-terminal for another program to open.
//
// - termios raw mode with the speed, parity, data and stop bits the UART is
//   programmed with (a speed the host lacks takes the nearest lower one);
// - whether the device has modem-control lines is learnt once, at open; where
//   it has them, RTS follows the modem control register and CTS, DSR, RI and
//   DCD of the device are passed to the modem status register;
// - a DTR drop from the UART reaches the modem the way the line's hang-up
//   method says: as a DTR drop (a device with modem lines), as the Hayes
//   escape (guard time, "+++", guard time) and ATH (a pseudo-terminal, or a
//   device without modem lines), or not at all; the escape runs in the
//   line's own time, which a paced run keeps to the wall clock;
// - bytes go both ways in real time: received bytes are polled and handed
//   to the UART no faster than it can take them;
// - a device is locked the way serial programs on Linux do it: a UUCP lock
//   file /var/lock/LCK..NAME named after the device itself (symbolic links
//   resolved) holding the owner's pid in ten columns, a stale lock (its
//   process is gone) taken over; plus an exclusive flock on the open device
//   and TIOCEXCL where the device allows it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/lines/line.h"
#include "pc/machine/event_log.h"
#include "pc/machine/scheduler.h"

namespace pc {

// How a DTR drop from the UART reaches the modem.
enum class HangUpMethod { Dtr, Escape, None };

// "dtr", "escape" or "none".
std::optional<HangUpMethod> ParseHangUpMethod(std::string_view text);
std::string_view HangUpMethodName(HangUpMethod method);

struct HostLineOptions {
  // Unset: DTR where the device has modem-control lines, otherwise the escape.
  std::optional<HangUpMethod> hangUp;
  std::string lockDir = "/var/lock";
};

class HostSerialLine : public Line {
 public:
  static constexpr Micros kPollUs = 2 * kMicrosPerMs;
  // Bytes allowed on the wire towards the UART before polling stops reading.
  static constexpr size_t kMaxPending = 4;
  // The silence around "+++": a little over the one second (S12 = 50) that
  // Hayes modems wait for by default.
  static constexpr Micros kEscapeGuardUs = 1200 * kMicrosPerMs;
  // How long a hang-up at the end of a run waits for the modem's reply.
  static constexpr Micros kFinalReplyWaitUs = 2 * kMicrosPerSecond;

  // Opens `device`; throws std::runtime_error with a clear reason when the
  // device is missing, busy or not a serial port.
  static std::unique_ptr<HostSerialLine> OpenDevice(const std::string& name,
                                                    const std::string& device, Scheduler& scheduler,
                                                    EventLog& log, HostLineOptions options = {});
  // Creates a pseudo-terminal; its path is printed on stderr and logged.
  static std::unique_ptr<HostSerialLine> OpenPty(const std::string& name, Scheduler& scheduler,
                                                 EventLog& log, HostLineOptions options = {});
  // Finish(), then closes the device and gives the lock back.
  ~HostSerialLine() override;

  void Attach(LinePort& port) override;
  void Transmit(uint8_t byte) override;
  void SetControl(bool dtr, bool rts) override;
  void SetFormat(const LineFormat& format) override;

  // The end of the run: the far modem is left on-hook. A hang-up escape in
  // progress is carried to its end, and a modem that was spoken to since the
  // last hang-up is hung up now, in real time (virtual time no longer runs).
  void Finish() override;

  // The path of the device or of the pseudo-terminal's other side.
  const std::string& path() const { return path_; }
  bool isPty() const { return isPty_; }
  bool hasModemLines() const { return hasModemLines_; }
  HangUpMethod hangUp() const { return hangUp_; }

 private:
  struct EscapeStep {
    Micros at;  // virtual time
    std::string bytes;
  };

  HostSerialLine(std::string name, Scheduler& scheduler, EventLog& log);
  void Poll();
  void SchedulePoll();
  void ApplyFormat();
  void SetModemLine(int bit, bool on);
  void LogMethod();
  void Write(std::string_view bytes);
  void HangUp();
  void StartEscape();
  void RunEscapeStep();
  void WaitForReply(Micros limitUs);

  std::string name_;
  Scheduler& scheduler_;
  EventLog& log_;
  LinePort* port_ = nullptr;
  int fd_ = -1;
  int slaveFd_ = -1;  // a pty keeps its other side open, so it never hangs up
  bool isPty_ = false;
  bool hasModemLines_ = false;
  HangUpMethod hangUp_ = HangUpMethod::Escape;
  std::string path_;
  std::string lockFile_;
  LineFormat format_{};
  bool formatKnown_ = false;
  std::string outgoing_;  // bytes the host would not take yet
  Scheduler::EventId pollEvent_ = 0;
  ModemInputs lastInputs_{};
  bool dtr_ = false;
  // Bytes went to the modem since the last hang-up: it may be off-hook.
  bool spokenTo_ = false;
  Micros lastWriteUs_ = 0;
  bool lastWriteKnown_ = false;
  std::deque<EscapeStep> escape_;  // the escape's steps still to run
  std::string held_;               // the UART's bytes while the escape runs
  Scheduler::EventId escapeEvent_ = 0;
  bool finished_ = false;
  bool peerGone_ = false;
};

}  // namespace pc
