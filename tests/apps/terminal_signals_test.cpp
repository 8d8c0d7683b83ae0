// ringpick-pc in a terminal (a pty the test holds), COM1 wired to a device
// whose far side the test holds too: closing the terminal (SIGHUP) or kill
// (SIGTERM) after something went to the modem hangs it up and gives the lock
// back before ringpick-pc ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Reads what `fd` has until `text` is in `seen` or `seconds` of real time
// have gone.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<size_t>(n));
    if (n <= 0 && (p.revents & (POLLHUP | POLLERR))) return false;
  }
  return true;
}

class TerminalSignals : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ringpick-term-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    modem = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(modem, 0);
    ASSERT_EQ(::grantpt(modem), 0);
    ASSERT_EQ(::unlockpt(modem), 0);
    device = ::ptsname(modem);
    termios t{};
    ::tcgetattr(modem, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(modem, TCSANOW, &t);
  }
  void TearDown() override {
    if (pc > 0) {
      ::kill(pc, SIGKILL);
      ::waitpid(pc, nullptr, 0);
    }
    if (terminal >= 0) ::close(terminal);
    if (modem >= 0) ::close(modem);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path Lock() const {
    return fs::path("/var/lock") / ("LCK.." + device.substr(device.rfind('/') + 1));
  }

  fs::path root;
  int modem = -1;
  std::string device;
  int terminal = -1;
  pid_t pc = -1;
};

TEST_P(TerminalSignals, HangUpTheModemAndGiveTheLockBack) {
  // DOS's COPY sends the file to COM1 through the BIOS, which raises DTR.
  fs::create_directories(root / "ringpick-pc/C");
  std::ofstream(root / "ringpick-pc/C/DIAL.TXT") << "ATDT5551234\r\n";
  winsize size{30, 100, 0, 0};
  pc = ::forkpty(&terminal, nullptr, nullptr, &size);
  ASSERT_GE(pc, 0);
  if (pc == 0) {
    ::setenv("TERM", "xterm", 1);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    const std::string com = "1=" + device;
    ::execl(RINGPICK_PC_PATH, RINGPICK_PC_PATH, "--com", com.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen, heard;
  ASSERT_TRUE(ReadUntil(terminal, screen, "C:\\>", 30)) << screen;
  const std::string command = "copy DIAL.TXT COM1\r";
  ASSERT_EQ(::write(terminal, command.data(), command.size()),
            static_cast<ssize_t>(command.size()));
  ASSERT_TRUE(ReadUntil(modem, heard, "ATDT5551234", 20)) << heard;
  EXPECT_TRUE(fs::exists(Lock()));

  ::kill(pc, GetParam());
  // The terminal keeps being read, so ringpick-pc never waits on it.
  std::thread drain([fd = terminal] {
    std::string rest;
    ReadUntil(fd, rest, "never shown", 15);
  });
  EXPECT_TRUE(ReadUntil(modem, heard, "+++", 10)) << heard;
  EXPECT_TRUE(ReadUntil(modem, heard, "ATH\r", 10)) << heard;
  ASSERT_EQ(::write(modem, "\r\nOK\r\n", 6), 6);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1500 && ended != pc; ++i) {
    ended = ::waitpid(pc, &status, WNOHANG);
    if (ended != pc) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  drain.join();
  ASSERT_EQ(ended, pc) << "still running 15 s after the signal";
  pc = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + GetParam()) << status;
  EXPECT_LT(heard.find("+++"), heard.find("ATH\r")) << heard;
  EXPECT_FALSE(fs::exists(Lock()));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, ::testing::Values(SIGHUP, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGHUP ? "Hup" : "Term");
                         });

}  // namespace
