#include "pc/lines/host_serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pc {
namespace {

class CollectingPort : public LinePort {
 public:
  void LineReceive(uint8_t byte) override { received += static_cast<char>(byte); }
  size_t LinePending() const override { return 0; }
  void SetModemInputs(const ModemInputs& in) override { inputs = in; }
  std::string received;
  ModemInputs inputs;
};

class HostLineTest : public ::testing::Test {
 protected:
  HostLineTest() : log(scheduler) {
    lockDir = std::filesystem::temp_directory_path() /
              ("ringpick-lock-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(lockDir);
  }
  ~HostLineTest() override { std::filesystem::remove_all(lockDir); }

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
    HostSerialLine::OpenDevice("com1", "/dev/ttyNOSUCH9", scheduler, log, lockDir.string());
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
    HostSerialLine::OpenDevice("com1", pty->path(), scheduler, log, lockDir.string());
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
    auto dev = HostSerialLine::OpenDevice("com1", pty->path(), scheduler, log, lockDir.string());
    std::ifstream in(lock);
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
  }
  EXPECT_FALSE(std::filesystem::exists(lock));
}

}  // namespace
}  // namespace pc
