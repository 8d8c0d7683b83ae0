#include "pc/lines/host_serial_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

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

// Takes the lock file for `device`; returns its path, or "" when the lock
// directory cannot be used (the device is then opened without one).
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

}  // namespace

HostSerialLine::HostSerialLine(std::string name, Scheduler& scheduler, EventLog& log)
    : name_(std::move(name)), scheduler_(scheduler), log_(log) {}

HostSerialLine::~HostSerialLine() {
  scheduler_.Cancel(pollEvent_);
  if (fd_ >= 0) {
    if (!isPty_) {
      int bits = TIOCM_DTR | TIOCM_RTS;
      ::ioctl(fd_, TIOCMBIC, &bits);
    }
    ::close(fd_);
  }
  if (slaveFd_ >= 0) ::close(slaveFd_);
  if (!lockFile_.empty()) ::unlink(lockFile_.c_str());
}

std::unique_ptr<HostSerialLine> HostSerialLine::OpenDevice(const std::string& name,
                                                           const std::string& device,
                                                           Scheduler& scheduler, EventLog& log,
                                                           const std::string& lockDir) {
  std::unique_ptr<HostSerialLine> line(new HostSerialLine(name, scheduler, log));
  line->path_ = device;
  if (::access(device.c_str(), F_OK) != 0) {
    throw std::runtime_error("no serial device " + device + " (" + Reason(errno) + ")");
  }
  line->lockFile_ = TakeLock(name, device, lockDir);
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
  ::ioctl(fd, TIOCEXCL);
  line->ApplyFormat();
  log.Log(name + " device " + device);
  return line;
}

std::unique_ptr<HostSerialLine> HostSerialLine::OpenPty(const std::string& name,
                                                        Scheduler& scheduler, EventLog& log) {
  std::unique_ptr<HostSerialLine> line(new HostSerialLine(name, scheduler, log));
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot create a pseudo-terminal (" + Reason(errno) + ")");
  line->fd_ = fd;
  line->isPty_ = true;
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
  return line;
}

void HostSerialLine::Attach(LinePort& port) {
  port_ = &port;
  lastInputs_ = ModemInputs{};
  outgoing_.clear();
  if (isPty_) {
    // A program on the other side of a pty behaves as a modem cable would:
    // ready to send, data set ready.
    lastInputs_ = ModemInputs{true, true, false, false};
    port_->SetModemInputs(lastInputs_);
  }
  SchedulePoll();
}

void HostSerialLine::SchedulePoll() {
  scheduler_.Cancel(pollEvent_);
  pollEvent_ = scheduler_.In(kPollUs, [this] {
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
    }
    if (!isPty_) {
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

void HostSerialLine::Transmit(uint8_t byte) {
  if (outgoing_.empty()) {
    ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return;
  }
  // The host is not taking bytes yet; keep them in order (bounded, as a
  // real line would lose what nobody reads).
  if (outgoing_.size() < 65536) outgoing_ += static_cast<char>(byte);
}

void HostSerialLine::SetControl(bool dtr, bool rts) {
  if (isPty_) return;  // a pseudo-terminal has no modem lines
  int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (set) ::ioctl(fd_, TIOCMBIS, &set);
  if (clear) ::ioctl(fd_, TIOCMBIC, &clear);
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
