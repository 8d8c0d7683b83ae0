#include "pc/lines/host_serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/collecting_port.h"

namespace pc {
namespace {

constexpr Micros kEscapeGuard = HostSerialLine::kEscapeGuardUs;

using test::CollectingPort;

class HostLineTest : public ::testing::Test {
 protected:
  HostLineTest() : log(scheduler) {
    // A name of its own: a parameterised test's name holds a '/', which made
    // a nested folder whose parent was left behind.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ringpick-lock-XXXXXX").string();
    if (::mkdtemp(pattern.data())) lockDir = pattern;
  }
  ~HostLineTest() override {
    std::error_code ec;
    if (!lockDir.empty()) std::filesystem::remove_all(lockDir, ec);
  }

  // Reads `n` bytes from `fd`, or what arrived within a few seconds of real
  // time: the host may be busy, so the bound is generous.
  static std::string ReadSome(int fd, size_t n) {
    std::string out;
    for (int i = 0; i < 5000 && out.size() < n; ++i) {
      char buf[64];
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) out.append(buf, static_cast<size_t>(got));
      if (out.size() < n) ::usleep(1000);
    }
    return out;
  }

  HostLineOptions Options(std::optional<HangUpMethod> hangUp = std::nullopt) const {
    HostLineOptions o;
    o.hangUp = hangUp;
    o.lockDir = lockDir.string();
    return o;
  }
  // Moves virtual time to `us` from the start, a poll at a time.
  void AdvanceTo(Micros us) {
    while (scheduler.Now() < us)
      scheduler.Advance(std::min(HostSerialLine::kPollUs, us - scheduler.Now()));
  }
  static void Send(HostSerialLine& line, std::string_view bytes) {
    for (char c : bytes) line.Transmit(static_cast<uint8_t>(c));
  }
  static std::string ReadNow(int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }

  Scheduler scheduler;
  EventLog log;
  CollectingPort port;
  std::filesystem::path lockDir;
};

TEST_F(HostLineTest, PtyCarriesBytesBothWaysAndNamesItsPath) {
  auto line = HostSerialLine::OpenPty("com2", scheduler, log);
  line->Attach(port);
  line->SetFormat(LineFormat{2400, 7, Parity::Even, 1});
  ASSERT_TRUE(log.Contains("com2 pty " + line->path()));
  EXPECT_TRUE(log.Contains("com2 hangup method escape (no modem lines)"));

  int other = ::open(line->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(other, &t), 0);
  EXPECT_EQ(t.c_lflag & ECHO, 0u);  // raw: our bytes are not echoed back
  // (Linux keeps a pty at eight bits without parity whatever it is told.)
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));

  for (char c : std::string("ATZ\r")) line->Transmit(static_cast<uint8_t>(c));
  EXPECT_EQ(ReadSome(other, 4), "ATZ\r");

  ASSERT_EQ(::write(other, "OK", 2), 2);
  for (int i = 0; i < 5000 && port.received.size() < 2; ++i) {
    ::usleep(1000);
    scheduler.Advance(HostSerialLine::kPollUs);
  }
  EXPECT_EQ(port.received, "OK");
  ::close(other);
}

TEST_F(HostLineTest, MissingDeviceIsReportedByName) {
  try {
    HostSerialLine::OpenDevice("com1", "/dev/ttyNOSUCH9", scheduler, log, Options());
    FAIL() << "opened a missing device";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("no serial device /dev/ttyNOSUCH9", 0), 0u) << e.what();
  }
}

TEST_F(HostLineTest, DeviceLockedByALiveProcessIsBusy) {
  auto pty = HostSerialLine::OpenPty("com3", scheduler, log);
  std::string base = pty->path().substr(pty->path().rfind('/') + 1);
  std::filesystem::path lock = lockDir / ("LCK.." + base);
  { std::ofstream(lock) << std::string(6, ' ') << ::getppid() << "\n"; }
  try {
    HostSerialLine::OpenDevice("com1", pty->path(), scheduler, log, Options());
    FAIL() << "opened a locked device";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(
        std::string(e.what()).find("is busy: locked by process " + std::to_string(::getppid())),
        std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(std::filesystem::exists(lock));  // someone else's lock stays
}

TEST_F(HostLineTest, StaleLockIsTakenOverAndGivenBack) {
  auto pty = HostSerialLine::OpenPty("com3", scheduler, log);
  std::string base = pty->path().substr(pty->path().rfind('/') + 1);
  std::filesystem::path lock = lockDir / ("LCK.." + base);
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  {
    std::ofstream(lock) << std::string(4, ' ') << gone << "\n";  // its owner has ended
  }
  {
    auto dev = HostSerialLine::OpenDevice("com1", pty->path(), scheduler, log, Options());
    std::ifstream in(lock);
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
  }
  EXPECT_TRUE(log.Contains("com1 stale lock " + lock.string() + " of process " +
                           std::to_string(gone) + " (gone) taken over"));
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// The far side of a pty line: the other program's end of it, raw.
class PtyLineTest : public HostLineTest {
 protected:
  void Open(std::optional<HangUpMethod> hangUp = std::nullopt) {
    line = HostSerialLine::OpenPty("com1", scheduler, log, Options(hangUp));
    line->Attach(port);
    other = ::open(line->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    termios t{};
    ::tcgetattr(other, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(other, TCSANOW, &t);
  }
  ~PtyLineTest() override {
    if (other >= 0) ::close(other);
  }
  std::unique_ptr<HostSerialLine> line;
  int other = -1;
};

TEST_F(PtyLineTest, DtrDropIsCarriedAsTheEscapeWithItsGuardTimesInVirtualTime) {
  Open();
  line->SetControl(true, true);
  Send(*line, "ATD5551212\r");
  AdvanceTo(500 * kMicrosPerMs);
  line->SetControl(false, false);  // half a second after the dial command
  EXPECT_TRUE(log.Contains("com1 hangup escape"));
  EXPECT_EQ(ReadNow(other), "ATD5551212\r");

  // The guard before "+++" counts from the last byte sent.
  AdvanceTo(kEscapeGuard - kMicrosPerMs);
  EXPECT_EQ(ReadNow(other), "");
  AdvanceTo(kEscapeGuard);
  EXPECT_EQ(ReadNow(other), "+++");

  // The port opens again and a command follows at once: it waits for ATH,
  // and then for the on-hook pause an exchange needs to give a dial tone.
  line->SetControl(true, true);
  Send(*line, "ATV1\r");
  AdvanceTo(2 * kEscapeGuard - kMicrosPerMs);
  EXPECT_EQ(ReadNow(other), "");
  AdvanceTo(2 * kEscapeGuard);
  EXPECT_EQ(ReadNow(other), "ATH\r");
  AdvanceTo(2 * kEscapeGuard + HostSerialLine::kOnHookUs - kMicrosPerMs);
  EXPECT_EQ(ReadNow(other), "");
  AdvanceTo(2 * kEscapeGuard + HostSerialLine::kOnHookUs);
  EXPECT_EQ(ReadNow(other), "ATV1\r");

  // The second drop is carried in full, so the end of the test leaves
  // nothing to hang up in real time.
  const Micros spoke = 2 * kEscapeGuard + HostSerialLine::kOnHookUs;
  line->SetControl(false, false);
  AdvanceTo(spoke + 3 * kEscapeGuard);
  EXPECT_EQ(ReadNow(other), "+++ATH\r");
}

struct DropCase {
  const char* name;
  std::optional<HangUpMethod> hangUp;
  bool speak;              // bytes went to the modem before the drop
  std::string carried;     // what the other side reads after the drop
  std::string_view event;  // logged at the drop, if anything
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

class PtyLineDrop : public PtyLineTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(PtyLineDrop, CarriesTheHangUpItsMethodSays) {
  const DropCase& c = GetParam();
  Open(c.hangUp);
  line->SetControl(true, true);
  if (c.speak) Send(*line, "AT\r");
  ReadNow(other);
  AdvanceTo(2 * kMicrosPerSecond);
  line->SetControl(false, false);
  AdvanceTo(2 * kMicrosPerSecond + 3 * kEscapeGuard);
  EXPECT_EQ(ReadNow(other), c.carried);
  const auto events = log.Events();
  const bool logged = std::any_of(events.begin(), events.end(), [](const std::string& e) {
    return e.starts_with("com1 hangup ") && !e.starts_with("com1 hangup method");
  });
  EXPECT_EQ(logged, !c.event.empty()) << ::testing::PrintToString(events);
  if (!c.event.empty()) {
    EXPECT_TRUE(log.Contains(c.event)) << ::testing::PrintToString(events);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, PtyLineDrop,
                         ::testing::Values(DropCase{"EscapeByDefault", std::nullopt, true,
                                                    "+++ATH\r", "com1 hangup escape"},
                                           // Opening and closing the port at installation says
                                           // nothing to the modem: there is nothing to hang up.
                                           DropCase{"NothingSaidNothingCarried", std::nullopt,
                                                    false, "", ""},
                                           DropCase{"None", HangUpMethod::None, true, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyLineTest, TheEndOfTheRunHangsUpAModemStillSpokenTo) {
  Open();
  line->SetControl(true, true);
  Send(*line, "ATD5551212\r");
  AdvanceTo(kMicrosPerSecond);
  ReadNow(other);
  // The far modem answers the ATH, so the line need not wait out its limit.
  std::thread modem([fd = other] {
    std::string got;
    for (int i = 0; i < 10000 && got.find("ATH\r") == std::string::npos; ++i) {
      got += ReadNow(fd);
      ::usleep(1000);
    }
    EXPECT_EQ(got, "+++ATH\r");
    ASSERT_EQ(::write(fd, "\r\nOK\r\n", 6), 6);
  });
  line->Finish();
  modem.join();
  EXPECT_TRUE(log.Contains("com1 hangup escape"));
}

// Its polls keep nothing awake: a front end that sleeps while the PC idles
// is woken by the line's descriptor instead, until the other side goes.
TEST_F(HostLineTest, AnIdleLineLetsTheFrontEndSleepOnItsDescriptor) {
  auto pty = HostSerialLine::OpenPty("com3", scheduler, log);
  CollectingPort ptyPort;
  pty->Attach(ptyPort);
  auto device = HostSerialLine::OpenDevice("com1", pty->path(), scheduler, log, Options());
  device->Attach(port);
  EXPECT_EQ(scheduler.WatchedFds().size(), 2u);
  EXPECT_FALSE(scheduler.NextForegroundTime().has_value());

  pty.reset();  // the program at the other end of the device ends
  AdvanceTo(10 * HostSerialLine::kPollUs);
  EXPECT_TRUE(log.Contains("com1 closed by the other side"));
  EXPECT_TRUE(scheduler.WatchedFds().empty());
}

TEST_F(HostLineTest, ADeviceHeldThroughASymlinkIsBusyByItsOwnName) {
  auto pty = HostSerialLine::OpenPty("com3", scheduler, log);
  std::filesystem::path link = lockDir / "ttyMODEM";
  std::filesystem::create_symlink(pty->path(), link);
  auto first = HostSerialLine::OpenDevice("com1", link.string(), scheduler, log, Options());
  EXPECT_FALSE(first->hasModemLines());
  EXPECT_EQ(first->hangUp(), HangUpMethod::Escape);
  EXPECT_TRUE(log.Contains("com1 device " + link.string() + " (" + pty->path() + ")"));
  const std::string base = pty->path().substr(pty->path().rfind('/') + 1);
  EXPECT_TRUE(std::filesystem::exists(lockDir / ("LCK.." + base)));

  // The same lock directory: the lock file says who has it.
  try {
    HostSerialLine::OpenDevice("com2", pty->path(), scheduler, log, Options());
    FAIL() << "opened a device held through a symlink";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is busy: locked by process"), std::string::npos)
        << e.what();
  }
  // Another lock directory: the device itself is held.
  HostLineOptions elsewhere = Options();
  elsewhere.lockDir = (lockDir / "other").string();
  std::filesystem::create_directories(elsewhere.lockDir);
  try {
    HostSerialLine::OpenDevice("com2", pty->path(), scheduler, log, elsewhere);
    FAIL() << "opened a device another line holds";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is busy"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pc
