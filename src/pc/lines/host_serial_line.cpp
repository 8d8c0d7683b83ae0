#include "pc/lines/host_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "pc/lines/device_lock.h"
#include "pc/lines/line_rescue.h"

namespace pc {

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};

speed_t NearestSpeed(uint32_t baud) {
  speed_t code = B50;
  for (const auto& s : kSpeeds) {
    if (s.baud <= baud) code = s.code;
  }
  return code;
}

uint32_t BaudOf(speed_t code) {
  for (const auto& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

void SleepUs(Micros us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

constexpr tcflag_t kFormatFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

void PutDataBits(termios& t, uint8_t bits) {
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
  t.c_cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
}

void PutParity(termios& t, Parity parity) {
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
  switch (parity) {
    case Parity::None:
      break;
    case Parity::Odd:
      t.c_cflag |= PARENB | PARODD;
      break;
    case Parity::Even:
      t.c_cflag |= PARENB;
      break;
    case Parity::Mark:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::Space:
      t.c_cflag |= PARENB | CMSPAR;
      break;
  }
}

// "19200 8N1 flow rtscts", as the port has it.
std::string Describe(const termios& t) {
  const tcflag_t size = t.c_cflag & CSIZE;
  const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  char parity = 'N';
  if (t.c_cflag & PARENB) {
    const bool odd = (t.c_cflag & PARODD) != 0;
    parity = (t.c_cflag & CMSPAR) ? (odd ? 'M' : 'S') : (odd ? 'O' : 'E');
  }
  const char* flow = (t.c_cflag & CRTSCTS) ? "rtscts" : (t.c_iflag & IXON) ? "xonxoff" : "none";
  return std::to_string(BaudOf(::cfgetospeed(&t))) + " " + std::to_string(bits) + parity +
         ((t.c_cflag & CSTOPB) ? "2" : "1") + " flow " + flow;
}

RescueHangUp ForRescue(HangUpMethod method) {
  switch (method) {
    case HangUpMethod::Dtr:
      return RescueHangUp::Dtr;
    case HangUpMethod::Escape:
      return RescueHangUp::Escape;
    case HangUpMethod::None:
      break;
  }
  return RescueHangUp::None;
}

// What needs modem-control lines, for a line without them: "" when nothing.
std::string ModemLinesNeeded(const HostLineOptions& options, const std::string& what) {
  std::string error = PtyOptionsError(options);
  if (error.empty()) return error;
  return what + error.substr(std::string_view("a pty").size());
}

}  // namespace

HostSerialLine::HostSerialLine(std::string name, Scheduler& scheduler, EventLog& log,
                               HostLineOptions options)
    : name_(std::move(name)),
      scheduler_(scheduler),
      log_(log),
      options_(std::move(options)),
      sent_(log, name_ + " >"),
      heard_(log, name_ + " <") {}

HostSerialLine::~HostSerialLine() {
  if (fd_ >= 0) Finish();
  scheduler_.Cancel(pollEvent_);
  scheduler_.Cancel(escapeEvent_);
  ClosePort();
  if (slaveFd_ >= 0) ::close(slaveFd_);
}

std::unique_ptr<HostSerialLine> HostSerialLine::OpenDevice(const std::string& name,
                                                           const std::string& device,
                                                           Scheduler& scheduler, EventLog& log,
                                                           HostLineOptions options) {
  std::unique_ptr<HostSerialLine> line(
      new HostSerialLine(name, scheduler, log, std::move(options)));
  line->path_ = device;
  line->OpenPort();
  log.Log(name + " device " + device +
          (line->realPath_ == device ? "" : " (" + line->realPath_ + ")"));
  line->LogMethod();
  return line;
}

// Opens, locks and sets up the device at path_; throws with the reason, the
// device closed and the lock given back.
void HostSerialLine::OpenPort() {
  const std::string& device = path_;
  if (::access(device.c_str(), F_OK) != 0) {
    throw std::runtime_error("no serial device " + device + " (" + Reason(errno) + ")");
  }
  realPath_ = RealDevicePath(device);
  try {
    TakenLock lock = TakeDeviceLock(realPath_, options_.lockDir);
    lockFile_ = lock.path;
    if (!lock.note.empty()) log_.Log(name_ + " " + lock.note);
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      throw std::runtime_error(err == EBUSY ? device + " is busy: another program has it open"
                               : err == EACCES
                                   ? "no permission to open " + device +
                                         " (is this user in the dialout group?)"
                                   : "cannot open " + device + " (" + Reason(err) + ")");
    }
    fd_ = fd;
    if (!::isatty(fd)) throw std::runtime_error(device + " is not a serial device");
    // The lock file only keeps out programs that look for it; the flock keeps
    // out a second ringpick-pc whatever name it was given for the device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      throw std::runtime_error(device + " is busy: another program holds it");
    }
    ::ioctl(fd, TIOCEXCL);  // refused by some devices, and root may open anyway
    int bits = 0;
    hasModemLines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
    if (!hasModemLines_) {
      if (auto error = ModemLinesNeeded(options_, device); !error.empty()) {
        throw std::runtime_error(error);
      }
    }
    hangUp_ = options_.hangUp.value_or(hasModemLines_ ? HangUpMethod::Dtr : HangUpMethod::Escape);
    saved_ = std::make_unique<termios>();
    if (::tcgetattr(fd, saved_.get()) != 0) {
      throw std::runtime_error("cannot read the settings of " + device + " (" + Reason(errno) +
                               ")");
    }
    ApplyFormat(true);
    // Whatever the modem said before the open is nobody's answer now.
    if (::tcflush(fd, TCIFLUSH) != 0) {
      log_.Log(name_ + " input flush refused (" + Reason(errno) + ")");
    }
    // Without the DTR method the modem's DTR stays up from the open on.
    if (hasModemLines_ && hangUp_ != HangUpMethod::Dtr) SetModemLine(TIOCM_DTR, true);
    SendInit();
  } catch (...) {
    ClosePort();
    throw;
  }
  rescueSlot_ =
      LineRescue::Register(fd_, ForRescue(hangUp_), hasModemLines_, lockFile_, saved_.get());
}

void HostSerialLine::ClosePort() {
  LineRescue::Unregister(rescueSlot_);
  rescueSlot_ = -1;
  if (fd_ >= 0) {
    scheduler_.UnwatchFd(fd_);
    if (saved_ && ::tcsetattr(fd_, TCSANOW, saved_.get()) != 0 && !lost_) {
      log_.Log(name_ + " settings of " + path_ + " not put back (" + Reason(errno) + ")");
    }
    ::close(fd_);
    fd_ = -1;
  }
  saved_.reset();
  if (!lockFile_.empty()) ::unlink(lockFile_.c_str());
  lockFile_.clear();
}

std::unique_ptr<HostSerialLine> HostSerialLine::OpenPty(const std::string& name,
                                                        Scheduler& scheduler, EventLog& log,
                                                        HostLineOptions options) {
  if (auto error = PtyOptionsError(options); !error.empty()) {
    throw std::runtime_error(error);
  }
  std::unique_ptr<HostSerialLine> line(
      new HostSerialLine(name, scheduler, log, std::move(options)));
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot create a pseudo-terminal (" + Reason(errno) + ")");
  line->fd_ = fd;
  line->isPty_ = true;
  line->hangUp_ = line->options_.hangUp.value_or(HangUpMethod::Escape);
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    throw std::runtime_error("cannot set up the pseudo-terminal (" + Reason(errno) + ")");
  }
  const char* slave = ::ptsname(fd);
  if (!slave) throw std::runtime_error("pseudo-terminal without a name");
  line->path_ = slave;
  line->realPath_ = slave;
  line->slaveFd_ = ::open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (line->slaveFd_ < 0) {
    throw std::runtime_error("cannot open " + line->path_ + " (" + Reason(errno) + ")");
  }
  line->ApplyFormat(true);
  line->rescueSlot_ = LineRescue::Register(fd, ForRescue(line->hangUp_), false, "", nullptr);
  std::fprintf(stderr, "%s: pseudo-terminal %s\n", name.c_str(), line->path_.c_str());
  log.Log(name + " pty " + line->path_);
  line->LogMethod();
  return line;
}

void HostSerialLine::LogMethod() {
  log_.Log(name_ + " hangup method " + std::string(HangUpMethodName(hangUp_)) +
           (hasModemLines_ ? "" : " (no modem lines)"));
}

void HostSerialLine::Attach(LinePort& port) {
  port_ = &port;
  lastInputs_ = ModemInputs{};
  outgoing_.clear();
  if (!lost_ && !hasModemLines_) {
    // A program on the other side of a pty behaves as a modem cable would:
    // ready to send, data set ready.
    lastInputs_ = ModemInputs{true, true, false, options_.dcd == CarrierMode::Ignore};
  }
  port_->SetModemInputs(lastInputs_);
  // A front end that sleeps while the PC idles wakes when the modem talks.
  if (fd_ >= 0) scheduler_.WatchFd(fd_);
  SchedulePoll();
}

void HostSerialLine::SchedulePoll() {
  scheduler_.Cancel(pollEvent_);
  // Polling alone shows nothing: it need not keep an idle PC awake.
  pollEvent_ = scheduler_.AtBackground(scheduler_.Now() + kPollUs, [this] {
    pollEvent_ = 0;
    Poll();
  });
}

void HostSerialLine::Poll() {
  const Micros now = scheduler_.Now();
  if (lost_) {
    if (now >= nextReopenUs_) TryReopen();
    SchedulePoll();
    return;
  }
  if (!outgoing_.empty()) {
    ssize_t n = ::write(fd_, outgoing_.data(), outgoing_.size());
    if (n > 0) outgoing_.erase(0, static_cast<size_t>(n));
  }
  // A raw tty read gives 0 whenever nothing waits: only the descriptor's
  // readiness tells a far side that went away.
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, 0);
  const bool hungUp = ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  // What the far side said before it went is still read out first.
  bool drained = hungUp;
  if (port_ && ready > 0 && (p.revents & POLLIN)) {
    size_t pending = port_->LinePending();
    if (pending < kMaxPending) {
      uint8_t buf[kMaxPending];
      ssize_t n = ::read(fd_, buf, kMaxPending - pending);
      if (n > 0) heard_.Add(std::string_view(reinterpret_cast<char*>(buf), size_t(n)), now);
      for (ssize_t i = 0; i < n; ++i) port_->LineReceive(buf[i]);
      if (n < 0 && errno == EIO) drained = true;
      if (n > 0) drained = false;
    } else {
      drained = false;
    }
  }
  if (drained) {
    Lost("closed by the other side");
    SchedulePoll();
    return;
  }
  ReadModemInputs();
  sent_.FlushIfPaused(now);
  heard_.FlushIfPaused(now);
  SchedulePoll();
}

void HostSerialLine::ReadModemInputs() {
  if (!hasModemLines_ || !port_) return;
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return;
  ModemInputs in{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
                 options_.dcd == CarrierMode::Ignore || (bits & TIOCM_CD) != 0};
  if (!(in == lastInputs_)) {
    lastInputs_ = in;
    port_->SetModemInputs(in);
  }
}

void HostSerialLine::Lost(const std::string& why) {
  sent_.Flush();
  heard_.Flush();
  log_.Log(name_ + " " + why);
  // A pty's number is handed to the next program that makes one: only a
  // name that stays the device's own (a link, /dev/ttyUSB0) is looked for.
  const bool comesBack = !(path_.starts_with("/dev/pts/"));
  log_.Log(
      name_ + " device " + path_ + " gone" +
      (comesBack ? ": waiting for it to come back" : " for good (a pty's number is not kept)"));
  lost_ = true;
  ClosePort();
  scheduler_.Cancel(escapeEvent_);
  escapeEvent_ = 0;
  escape_.clear();
  held_.clear();
  outgoing_.clear();
  nextReopenUs_ = comesBack ? scheduler_.Now() + kReopenEveryUs : ~Micros{0};
  if (!port_) return;
  lastInputs_ = ModemInputs{};
  port_->SetModemInputs(lastInputs_);
  // A call in progress has ended; the program hears it as a modem says it.
  if (spokenTo_) {
    for (char c : std::string_view("\r\nNO CARRIER\r\n")) port_->LineReceive(uint8_t(c));
    log_.Log(name_ + " call lost: NO CARRIER given to the UART");
  }
  SetSpokenTo(false);
}

void HostSerialLine::TryReopen() {
  nextReopenUs_ = scheduler_.Now() + kReopenEveryUs;
  try {
    OpenPort();
  } catch (const std::runtime_error&) {
    return;  // not back yet, or not usable yet (permissions still being set)
  }
  lost_ = false;
  lastWriteKnown_ = false;
  log_.Log(name_ + " device " + path_ + " back" +
           (realPath_ == path_ ? "" : " (" + realPath_ + ")"));
  if (!port_) return;
  scheduler_.WatchFd(fd_);
  if (hasModemLines_) {
    SetModemLine(TIOCM_RTS, rts_);
    if (hangUp_ == HangUpMethod::Dtr) SetModemLine(TIOCM_DTR, dtr_);
    ReadModemInputs();
  } else {
    lastInputs_ = ModemInputs{true, true, false, options_.dcd == CarrierMode::Ignore};
    port_->SetModemInputs(lastInputs_);
  }
}

void HostSerialLine::Write(std::string_view bytes) {
  if (lost_) return;  // nobody to hear them
  lastWriteUs_ = scheduler_.Now();
  lastWriteKnown_ = true;
  sent_.Add(bytes, lastWriteUs_);
  if (outgoing_.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The host is not taking bytes yet; keep them in order (bounded, as a
  // real line would lose what nobody reads).
  if (outgoing_.size() + bytes.size() <= 65536) outgoing_ += bytes;
}

// Outside virtual time (the open, the end of the run): `bytes` and what was
// waiting go out within `limitUs` of real time.
void HostSerialLine::WriteNow(std::string_view bytes, Micros limitUs) {
  sent_.Add(bytes, scheduler_.Now());
  sent_.Flush();
  outgoing_ += bytes;
  for (Micros waited = 0; !outgoing_.empty() && waited < limitUs; waited += kPollUs) {
    ssize_t n = ::write(fd_, outgoing_.data(), outgoing_.size());
    if (n > 0) outgoing_.erase(0, static_cast<size_t>(n));
    if (!outgoing_.empty()) SleepUs(kPollUs);
  }
}

void HostSerialLine::SetSpokenTo(bool spokenTo) {
  spokenTo_ = spokenTo;
  LineRescue::SetSpokenTo(rescueSlot_, spokenTo);
}

void HostSerialLine::Transmit(uint8_t byte) {
  if (!escape_.empty()) {
    // Bytes from the UART would break the escape's guard time, or go off-hook
    // again too soon: they follow the ATH and the on-hook pause.
    if (held_.size() < 65536) held_ += static_cast<char>(byte);
    return;
  }
  Write(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  if (dtr_ && !lost_) SetSpokenTo(true);
}

void HostSerialLine::SetModemLine(int bit, bool on) {
  if (fd_ < 0) return;
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
    log_.Log(name_ + " modem line change refused (" + Reason(errno) + ")");
  }
}

void HostSerialLine::SetControl(bool dtr, bool rts) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  rts_ = rts;
  if (hasModemLines_ && !lost_) {
    // With hardware flow control the driver drives RTS itself.
    if (options_.flow != FlowControl::RtsCts) SetModemLine(TIOCM_RTS, rts);
    if (hangUp_ == HangUpMethod::Dtr) SetModemLine(TIOCM_DTR, dtr);
  }
  if (dropped) HangUp();
}

void HostSerialLine::HangUp() {
  // A modem that was told nothing since the last hang-up has not gone
  // off-hook for us (the port's open and close at installation).
  if (!spokenTo_) return;
  switch (hangUp_) {
    case HangUpMethod::Dtr:
      SetSpokenTo(false);
      return;
    case HangUpMethod::Escape:
      StartEscape();
      return;
    case HangUpMethod::None:
      return;
  }
}

void HostSerialLine::StartEscape() {
  if (!escape_.empty()) return;
  SetSpokenTo(false);
  log_.Log(name_ + " hangup escape");
  Micros first = scheduler_.Now();
  if (lastWriteKnown_) first = std::max(first, lastWriteUs_ + kEscapeGuardUs);
  escape_.push_back(EscapeStep{first, "+++"});
  escape_.push_back(EscapeStep{first + kEscapeGuardUs, "ATH\r"});
  // No bytes: the end of the on-hook pause, which lets the held ones go.
  escape_.push_back(EscapeStep{first + kEscapeGuardUs + kOnHookUs, ""});
  escapeEvent_ = scheduler_.At(first, [this] { RunEscapeStep(); });
}

void HostSerialLine::RunEscapeStep() {
  escapeEvent_ = 0;
  if (!escape_.front().bytes.empty()) {
    Write(escape_.front().bytes);
    sent_.Flush();
  }
  escape_.pop_front();
  if (!escape_.empty()) {
    escapeEvent_ = scheduler_.At(escape_.front().at, [this] { RunEscapeStep(); });
    return;
  }
  if (held_.empty()) return;
  std::string held;
  held.swap(held_);
  Write(held);
  if (dtr_ && !lost_) SetSpokenTo(true);
}

void HostSerialLine::Finish() {
  if (finished_ || fd_ < 0) return;
  finished_ = true;
  scheduler_.Cancel(pollEvent_);
  pollEvent_ = 0;
  if (hangUp_ == HangUpMethod::Escape && spokenTo_) StartEscape();
  scheduler_.Cancel(escapeEvent_);
  escapeEvent_ = 0;
  // The held bytes would take the modem off-hook again.
  held_.clear();
  // Only an ATH still to send has an answer to wait for.
  const bool escaped = std::any_of(escape_.begin(), escape_.end(),
                                   [](const EscapeStep& step) { return !step.bytes.empty(); });
  // Virtual time has stopped: the steps left keep their spacing in real time.
  Micros now = scheduler_.Now();
  for (const EscapeStep& step : escape_) {
    if (step.bytes.empty()) continue;
    if (step.at > now) SleepUs(step.at - now);
    now = std::max(now, step.at);
    // The modem's answer to "+++" is not the one to wait for.
    if (step.bytes == "ATH\r") ::tcflush(fd_, TCIFLUSH);
    WriteNow(step.bytes, kFinalReplyWaitUs);
  }
  escape_.clear();
  if (hasModemLines_ && hangUp_ == HangUpMethod::Dtr) {
    SetModemLine(TIOCM_DTR, false);
    SetModemLine(TIOCM_RTS, false);
  }
  // The modem reads the ATH only while the line is still open.
  if (escaped) WaitForReply(kFinalReplyWaitUs);
  SetSpokenTo(false);
  sent_.Flush();
  heard_.Flush();
}

// Real time: what the modem says until OK, NO CARRIER or ERROR, or the limit.
std::string HostSerialLine::WaitForReply(Micros limitUs) {
  std::string reply;
  for (Micros waited = 0; waited < limitUs; waited += 50 * kMicrosPerMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[64];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        reply.append(buf, static_cast<size_t>(n));
        heard_.Add(std::string_view(buf, static_cast<size_t>(n)), scheduler_.Now());
      }
      if (n <= 0 && (p.revents & (POLLHUP | POLLERR))) break;
    }
    for (std::string_view end : {"OK\r", "NO CARRIER\r", "ERROR\r"}) {
      if (reply.find(end) != std::string::npos) {
        heard_.Flush();
        return reply;
      }
    }
  }
  heard_.Flush();
  return reply;
}

void HostSerialLine::SendInit() {
  if (options_.init.empty()) return;
  WriteNow(options_.init + "\r", kInitReplyWaitUs);
  const std::string reply = WaitForReply(kInitReplyWaitUs);
  if (reply.find("OK\r") == std::string::npos) {
    std::string shown;
    for (char c : reply) {
      if (c != '\r' && c != '\n') shown += c >= 0x20 && c < 0x7F ? c : '?';
    }
    throw std::runtime_error("the modem on " + path_ +
                             " did not answer OK to init=" + options_.init +
                             (shown.empty() ? " (no answer)" : " (it said " + shown + ")"));
  }
}

void HostSerialLine::SetFormat(const LineFormat& format) {
  format_ = format;
  formatKnown_ = true;
  ApplyFormat(false);
}

void HostSerialLine::ApplyFormat(bool atOpen) {
  int fd = isPty_ ? slaveFd_ : fd_;
  if (fd < 0) return;
  auto refused = [&](const std::string& what) {
    const std::string text = what + " (" + Reason(errno) + ")";
    if (atOpen) throw std::runtime_error(path_ + ": " + text);
    log_.Log(name_ + " " + text);
  };
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return refused("cannot read the port settings");
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (options_.flow == FlowControl::RtsCts) t.c_cflag |= CRTSCTS;
  if (options_.flow == FlowControl::XonXoff) {
    t.c_iflag |= IXON | IXOFF;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // What the UART asks for, with the forced settings over it; before the
  // UART has said anything, only the forced ones.
  const LineFormat f = ForcedFormat(format_, options_);
  if (formatKnown_ || options_.dataBits) PutDataBits(t, f.dataBits);
  if (formatKnown_ || options_.parity) PutParity(t, f.parity);
  if (formatKnown_ || options_.stopBits) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    if (f.stopBits == 2) t.c_cflag |= CSTOPB;
  }
  if (formatKnown_ || options_.speed) {
    const speed_t speed = NearestSpeed(f.baud);
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
      return refused("speed " + std::to_string(f.baud) + " refused");
    }
  }
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return refused("port settings refused");
  // tcsetattr succeeds when any of the settings was taken: look again. A
  // pty keeps eight bits without parity whatever it is told.
  termios now{};
  if (::tcgetattr(fd, &now) != 0) return refused("cannot read the port settings");
  const std::string described = Describe(now);
  const bool pty = isPty_ || realPath_.starts_with("/dev/pts/");
  if (!pty && ((now.c_cflag & kFormatFlags) != (t.c_cflag & kFormatFlags) ||
               ::cfgetospeed(&now) != ::cfgetospeed(&t))) {
    log_.Log(name_ + " port settings not all taken: asked " + Describe(t) + ", has " + described);
  }
  if (described != appliedFormat_) {
    appliedFormat_ = described;
    log_.Log(name_ + " settings " + described);
  }
}

}  // namespace pc
