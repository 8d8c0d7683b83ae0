#include "pc/lines/host_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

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
    {50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}};

speed_t NearestSpeed(uint32_t baud) {
  speed_t code = B50;
  for (const auto& s : kSpeeds) {
    if (s.baud <= baud) code = s.code;
  }
  return code;
}

// The pid in a lock file: ten ASCII columns (HDB style), or the old binary
// int some programs still write.
long LockOwner(const std::string& lockFile) {
  int fd = ::open(lockFile.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  if (n == 4) {
    int pid = 0;
    std::memcpy(&pid, buf, 4);
    return pid;
  }
  return std::strtol(buf, nullptr, 10);
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The device a path names, symbolic links resolved, so that every name of
// one device takes the same lock.
std::string RealPath(const std::string& device) {
  std::error_code ec;
  auto real = std::filesystem::canonical(device, ec);
  return ec ? device : real.string();
}

// Takes the lock file for `device` (a real path); returns its path, or ""
// when the lock directory cannot be used (the device is then opened without
// one).
std::string TakeLock(const std::string& name, const std::string& device,
                     const std::string& lockDir) {
  std::string base = device.substr(device.find_last_of('/') + 1);
  std::string lockFile = lockDir + "/LCK.." + base;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      char text[16];
      int len = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
      bool ok = ::write(fd, text, static_cast<size_t>(len)) == len;
      ::close(fd);
      if (!ok) {
        ::unlink(lockFile.c_str());
        break;
      }
      return lockFile;
    }
    if (errno != EEXIST) {
      std::fprintf(stderr, "%s: cannot create lock file %s (%s); opening %s without it\n",
                   name.c_str(), lockFile.c_str(), Reason(errno).c_str(), device.c_str());
      return "";
    }
    long owner = LockOwner(lockFile);
    if (ProcessAlive(owner)) {
      throw std::runtime_error(device + " is busy: locked by process " + std::to_string(owner) +
                               " (" + lockFile + ")");
    }
    ::unlink(lockFile.c_str());  // stale: its owner is gone
  }
  throw std::runtime_error("cannot take the lock file " + lockFile + " for " + device);
}

void SleepUs(Micros us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace

std::optional<HangUpMethod> ParseHangUpMethod(std::string_view text) {
  if (text == "dtr") return HangUpMethod::Dtr;
  if (text == "escape") return HangUpMethod::Escape;
  if (text == "none") return HangUpMethod::None;
  return std::nullopt;
}

std::string_view HangUpMethodName(HangUpMethod method) {
  switch (method) {
    case HangUpMethod::Dtr:
      return "dtr";
    case HangUpMethod::Escape:
      return "escape";
    case HangUpMethod::None:
      break;
  }
  return "none";
}

HostSerialLine::HostSerialLine(std::string name, Scheduler& scheduler, EventLog& log)
    : name_(std::move(name)), scheduler_(scheduler), log_(log) {}

HostSerialLine::~HostSerialLine() {
  if (fd_ >= 0) Finish();
  if (fd_ >= 0) scheduler_.UnwatchFd(fd_);
  scheduler_.Cancel(pollEvent_);
  scheduler_.Cancel(escapeEvent_);
  if (fd_ >= 0) ::close(fd_);
  if (slaveFd_ >= 0) ::close(slaveFd_);
  if (!lockFile_.empty()) ::unlink(lockFile_.c_str());
}

std::unique_ptr<HostSerialLine> HostSerialLine::OpenDevice(const std::string& name,
                                                           const std::string& device,
                                                           Scheduler& scheduler, EventLog& log,
                                                           HostLineOptions options) {
  std::unique_ptr<HostSerialLine> line(new HostSerialLine(name, scheduler, log));
  line->path_ = device;
  if (::access(device.c_str(), F_OK) != 0) {
    throw std::runtime_error("no serial device " + device + " (" + Reason(errno) + ")");
  }
  const std::string real = RealPath(device);
  line->lockFile_ = TakeLock(name, real, options.lockDir);
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    std::string why = err == EBUSY    ? device + " is busy: another program has it open"
                      : err == EACCES ? "no permission to open " + device +
                                            " (is this user in the dialout group?)"
                                      : "cannot open " + device + " (" + Reason(err) + ")";
    throw std::runtime_error(why);  // the destructor gives the lock back
  }
  line->fd_ = fd;
  if (!::isatty(fd)) throw std::runtime_error(device + " is not a serial device");
  // The lock file only keeps out programs that look for it; the flock keeps
  // out a second ringpick-pc whatever name it was given for the device.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    throw std::runtime_error(device + " is busy: another program holds it");
  }
  ::ioctl(fd, TIOCEXCL);  // refused by some devices, and root may open anyway
  int bits = 0;
  line->hasModemLines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
  line->hangUp_ =
      options.hangUp.value_or(line->hasModemLines_ ? HangUpMethod::Dtr : HangUpMethod::Escape);
  // Without the DTR method the modem's DTR stays up from the open on.
  if (line->hasModemLines_ && line->hangUp_ != HangUpMethod::Dtr) {
    line->SetModemLine(TIOCM_DTR, true);
  }
  line->ApplyFormat();
  log.Log(name + " device " + device + (real == device ? "" : " (" + real + ")"));
  line->LogMethod();
  return line;
}

std::unique_ptr<HostSerialLine> HostSerialLine::OpenPty(const std::string& name,
                                                        Scheduler& scheduler, EventLog& log,
                                                        HostLineOptions options) {
  std::unique_ptr<HostSerialLine> line(new HostSerialLine(name, scheduler, log));
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot create a pseudo-terminal (" + Reason(errno) + ")");
  line->fd_ = fd;
  line->isPty_ = true;
  line->hangUp_ = options.hangUp.value_or(HangUpMethod::Escape);
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    throw std::runtime_error("cannot set up the pseudo-terminal (" + Reason(errno) + ")");
  }
  const char* slave = ::ptsname(fd);
  if (!slave) throw std::runtime_error("pseudo-terminal without a name");
  line->path_ = slave;
  line->slaveFd_ = ::open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (line->slaveFd_ < 0) {
    throw std::runtime_error("cannot open " + line->path_ + " (" + Reason(errno) + ")");
  }
  line->ApplyFormat();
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
  if (!hasModemLines_) {
    // A program on the other side of a pty behaves as a modem cable would:
    // ready to send, data set ready.
    lastInputs_ = ModemInputs{true, true, false, false};
    port_->SetModemInputs(lastInputs_);
  }
  // A front end that sleeps while the PC idles wakes when the modem talks.
  if (!peerGone_) scheduler_.WatchFd(fd_);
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
  if (!outgoing_.empty()) {
    ssize_t n = ::write(fd_, outgoing_.data(), outgoing_.size());
    if (n > 0) outgoing_.erase(0, static_cast<size_t>(n));
  }
  if (port_) {
    size_t pending = port_->LinePending();
    if (pending < kMaxPending) {
      uint8_t buf[kMaxPending];
      ssize_t n = ::read(fd_, buf, kMaxPending - pending);
      for (ssize_t i = 0; i < n; ++i) port_->LineReceive(buf[i]);
      // The other side closed the line (a modem program that ended): it
      // stays readable for ever, so a sleeping front end stops watching it.
      if (!peerGone_ && (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))) {
        peerGone_ = true;
        scheduler_.UnwatchFd(fd_);
        log_.Log(name_ + " closed by the other side");
      }
    }
    if (hasModemLines_) {
      int bits = 0;
      if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
        ModemInputs in{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
                       (bits & TIOCM_CD) != 0};
        if (!(in == lastInputs_)) {
          lastInputs_ = in;
          port_->SetModemInputs(in);
        }
      }
    }
  }
  SchedulePoll();
}

void HostSerialLine::Write(std::string_view bytes) {
  lastWriteUs_ = scheduler_.Now();
  lastWriteKnown_ = true;
  if (outgoing_.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The host is not taking bytes yet; keep them in order (bounded, as a
  // real line would lose what nobody reads).
  if (outgoing_.size() + bytes.size() <= 65536) outgoing_ += bytes;
}

void HostSerialLine::Transmit(uint8_t byte) {
  if (!escape_.empty()) {
    // Bytes from the UART would break the escape's guard time: they follow
    // the ATH.
    if (held_.size() < 65536) held_ += static_cast<char>(byte);
    return;
  }
  Write(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  if (dtr_) spokenTo_ = true;
}

void HostSerialLine::SetModemLine(int bit, bool on) {
  if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
    log_.Log(name_ + " modem line change refused (" + Reason(errno) + ")");
  }
}

void HostSerialLine::SetControl(bool dtr, bool rts) {
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (hasModemLines_) {
    SetModemLine(TIOCM_RTS, rts);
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
      spokenTo_ = false;
      if (!hasModemLines_) log_.Log(name_ + " hangup dtr not carried (no modem lines)");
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
  spokenTo_ = false;
  log_.Log(name_ + " hangup escape");
  Micros first = scheduler_.Now();
  if (lastWriteKnown_) first = std::max(first, lastWriteUs_ + kEscapeGuardUs);
  escape_.push_back(EscapeStep{first, "+++"});
  escape_.push_back(EscapeStep{first + kEscapeGuardUs, "ATH\r"});
  escapeEvent_ = scheduler_.At(first, [this] { RunEscapeStep(); });
}

void HostSerialLine::RunEscapeStep() {
  escapeEvent_ = 0;
  Write(escape_.front().bytes);
  escape_.pop_front();
  if (!escape_.empty()) {
    escapeEvent_ = scheduler_.At(escape_.front().at, [this] { RunEscapeStep(); });
    return;
  }
  if (held_.empty()) return;
  std::string held;
  held.swap(held_);
  Write(held);
  if (dtr_) spokenTo_ = true;
}

void HostSerialLine::Finish() {
  if (finished_ || fd_ < 0) return;
  finished_ = true;
  scheduler_.Cancel(pollEvent_);
  pollEvent_ = 0;
  if (hangUp_ == HangUpMethod::Escape && spokenTo_) StartEscape();
  scheduler_.Cancel(escapeEvent_);
  escapeEvent_ = 0;
  const bool escaped = !escape_.empty();
  // Virtual time has stopped: the steps left keep their spacing in real time.
  Micros now = scheduler_.Now();
  for (const EscapeStep& step : escape_) {
    if (step.at > now) SleepUs(step.at - now);
    now = std::max(now, step.at);
    outgoing_ += step.bytes;
    for (Micros waited = 0; !outgoing_.empty() && waited < kFinalReplyWaitUs; waited += kPollUs) {
      ssize_t n = ::write(fd_, outgoing_.data(), outgoing_.size());
      if (n > 0) outgoing_.erase(0, static_cast<size_t>(n));
      if (!outgoing_.empty()) SleepUs(kPollUs);
    }
  }
  escape_.clear();
  held_.clear();
  if (hasModemLines_ && hangUp_ == HangUpMethod::Dtr) {
    SetModemLine(TIOCM_DTR, false);
    SetModemLine(TIOCM_RTS, false);
  }
  // The modem reads the ATH only while the line is still open.
  if (escaped) WaitForReply(kFinalReplyWaitUs);
}

void HostSerialLine::WaitForReply(Micros limitUs) {
  std::string reply;
  for (Micros waited = 0; waited < limitUs; waited += 50 * kMicrosPerMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[64];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) reply.append(buf, static_cast<size_t>(n));
    }
    for (std::string_view end : {"OK\r", "NO CARRIER\r", "ERROR\r"}) {
      if (reply.find(end) != std::string::npos) return;
    }
  }
}

void HostSerialLine::SetFormat(const LineFormat& format) {
  format_ = format;
  formatKnown_ = true;
  ApplyFormat();
}

void HostSerialLine::ApplyFormat() {
  int fd = isPty_ ? slaveFd_ : fd_;
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (formatKnown_) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (format_.dataBits) {
      case 5:
        t.c_cflag |= CS5;
        break;
      case 6:
        t.c_cflag |= CS6;
        break;
      case 7:
        t.c_cflag |= CS7;
        break;
      default:
        t.c_cflag |= CS8;
        break;
    }
    switch (format_.parity) {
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
    if (format_.stopBits == 2) t.c_cflag |= CSTOPB;
    speed_t speed = NearestSpeed(format_.baud);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
  }
  ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace pc
