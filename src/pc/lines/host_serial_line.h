// A serial port wired to the host: a real serial device (a modem on
// /dev/ttyS0 or /dev/ttyUSB0, or another program's pseudo-terminal such as a
// software modem's) or a new pseudo-terminal for another program to open.
//
// - termios raw mode with the speed, parity, data and stop bits the UART is
//   programmed with (a speed the host lacks takes the nearest lower one),
//   unless the line's options force them; flow control as the options say;
//   the device's own settings are saved at open and put back at the end,
//   and input that waited from before the open is dropped;
// - whether the device has modem-control lines is learnt at open; where it
//   has them, RTS follows the modem control register and CTS, DSR, RI and
//   DCD of the device are passed to the modem status register;
// - a DTR drop from the UART reaches the modem the way the line's hang-up
//   method says: as a DTR drop (a device with modem lines), as the Hayes
//   escape (guard time, "+++", guard time) and ATH (a pseudo-terminal, or a
//   device without modem lines), or not at all; the escape runs in the
//   line's own time, which a paced run keeps to the wall clock, and the
//   modem then stays on-hook long enough for the exchange to give a new dial
//   tone before the UART's next bytes go out;
// - bytes go both ways in real time: received bytes are polled and handed
//   to the UART no faster than it can take them; the dialogue is logged as
//   lines of text ("com1 > ATD5551212", "com1 < BUSY");
// - a device that goes away (its program ended, a USB modem unplugged) is
//   noticed by the descriptor's hang-up or EIO: the UART sees DSR, CTS and
//   DCD drop, a call in progress ends with NO CARRIER, and the line opens
//   the device again once it is back;
// - a device is locked the way serial programs on Linux do it: a UUCP lock
//   file (device_lock.h), plus an exclusive flock on the open device and
//   TIOCEXCL where the device allows it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/lines/dialogue_log.h"
#include "pc/lines/host_line_options.h"
#include "pc/lines/line.h"
#include "pc/machine/event_log.h"
#include "pc/machine/scheduler.h"

struct termios;

namespace pc {

class HostSerialLine : public Line {
 public:
  static constexpr Micros kPollUs = 2 * kMicrosPerMs;
  // Bytes allowed on the wire towards the UART before polling stops reading.
  static constexpr size_t kMaxPending = 4;
  // The silence around "+++": a little over the one second (S12 = 50) that
  // Hayes modems wait for by default.
  static constexpr Micros kEscapeGuardUs = 1200 * kMicrosPerMs;
  // On-hook after the escape's ATH before the UART's next bytes go out: an
  // exchange takes a shorter break for a hook flash, not a new call.
  static constexpr Micros kOnHookUs = 1500 * kMicrosPerMs;
  // How long a hang-up at the end of a run waits for the modem's reply, and
  // the init string for its OK.
  static constexpr Micros kFinalReplyWaitUs = 2 * kMicrosPerSecond;
  static constexpr Micros kInitReplyWaitUs = 3 * kMicrosPerSecond;
  // How often a device that went away is looked for.
  static constexpr Micros kReopenEveryUs = 500 * kMicrosPerMs;

  // Opens `device`; throws std::runtime_error with a clear reason when the
  // device is missing, busy, not a serial port, refuses its settings, or
  // does not answer the init string.
  static std::unique_ptr<HostSerialLine> OpenDevice(const std::string& name,
                                                    const std::string& device, Scheduler& scheduler,
                                                    EventLog& log, HostLineOptions options = {});
  // Creates a pseudo-terminal; its path is printed on stderr and logged.
  static std::unique_ptr<HostSerialLine> OpenPty(const std::string& name, Scheduler& scheduler,
                                                 EventLog& log, HostLineOptions options = {});
  // Finish(), then puts the device's settings back, closes it and gives the
  // lock back.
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
  // The device went away and has not come back yet.
  bool lost() const { return lost_; }

 private:
  struct EscapeStep {
    Micros at;  // virtual time
    std::string bytes;
  };

  HostSerialLine(std::string name, Scheduler& scheduler, EventLog& log, HostLineOptions options);
  void OpenPort();
  void ClosePort();
  void Poll();
  void SchedulePoll();
  void ReadModemInputs();
  void Lost(const std::string& why);
  void TryReopen();
  void ApplyFormat(bool atOpen);
  void SetModemLine(int bit, bool on);
  void LogMethod();
  void Write(std::string_view bytes);
  void WriteNow(std::string_view bytes, Micros limitUs);
  void SetSpokenTo(bool spokenTo);
  void HangUp();
  void StartEscape();
  void RunEscapeStep();
  std::string WaitForReply(Micros limitUs);
  void SendInit();

  std::string name_;
  Scheduler& scheduler_;
  EventLog& log_;
  HostLineOptions options_;
  LinePort* port_ = nullptr;
  int fd_ = -1;
  int slaveFd_ = -1;  // a pty keeps its other side open, so it never hangs up
  bool isPty_ = false;
  bool hasModemLines_ = false;
  HangUpMethod hangUp_ = HangUpMethod::Escape;
  std::string path_;
  std::string realPath_;
  std::string lockFile_;
  std::unique_ptr<termios> saved_;  // the device's settings before the open
  int rescueSlot_ = -1;
  LineFormat format_{};
  bool formatKnown_ = false;
  std::string appliedFormat_;
  std::string outgoing_;  // bytes the host would not take yet
  Scheduler::EventId pollEvent_ = 0;
  ModemInputs lastInputs_{};
  bool dtr_ = false;
  bool rts_ = false;
  // Bytes went to the modem since the last hang-up: it may be off-hook.
  bool spokenTo_ = false;
  Micros lastWriteUs_ = 0;
  bool lastWriteKnown_ = false;
  std::deque<EscapeStep> escape_;  // the escape's steps still to run
  std::string held_;               // the UART's bytes while the escape runs
  Scheduler::EventId escapeEvent_ = 0;
  bool finished_ = false;
  bool lost_ = false;
  Micros nextReopenUs_ = 0;
  DialogueLog sent_;
  DialogueLog heard_;
};

}  // namespace pc
