// A host device line against a pty whose far side the test holds, as a
// modem program holds its own: the port's settings, the dialogue in the log,
// a far side that goes away and comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "pc/lines/host_serial_line.h"
#include "support/collecting_port.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::CollectingPort;

// The far side of a pseudo-terminal: what a modem program holds.
struct FarSide {
  FarSide() {
    fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) return;
    device = ::ptsname(fd);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  ~FarSide() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void Say(std::string_view text) const {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string Heard() const {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }
  int fd = -1;
  std::string device;
};

class HostDeviceTest : public ::testing::Test {
 protected:
  HostDeviceTest() : log(scheduler) {
    std::string pattern = (fs::temp_directory_path() / "ringpick-device-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir = pattern;
    link = dir / "ttyMODEM";
  }
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    ASSERT_FALSE(far.device.empty()) << "no pseudo-terminal";
    fs::create_symlink(far.device, link);
  }
  ~HostDeviceTest() override {
    line.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  HostLineOptions Options(std::string_view flags = "") const {
    std::string error;
    auto o = ParseHostLineFlags(flags, error);
    EXPECT_TRUE(o) << error;
    HostLineOptions options = o.value_or(HostLineOptions{});
    options.lockDir = dir.string();
    return options;
  }
  void Open(std::string_view flags = "") {
    line = HostSerialLine::OpenDevice("com1", link.string(), scheduler, log, Options(flags));
    line->Attach(port);
  }
  fs::path LockOf(const std::string& device) const {
    return dir / ("LCK.." + device.substr(device.rfind('/') + 1));
  }
  // Virtual time to `us`, a poll at a time, each with a little real time so
  // that the far side's bytes arrive.
  void AdvanceTo(Micros us) {
    while (scheduler.Now() < us) {
      scheduler.Advance(std::min(HostSerialLine::kPollUs, us - scheduler.Now()));
      ::usleep(200);
    }
  }
  // Polls until `done` holds, or a few seconds of real time have gone.
  template <class Done>
  void PollUntil(Done done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      scheduler.Advance(HostSerialLine::kPollUs);
      ::usleep(1000);
    }
  }
  termios FarSettings() const {
    termios t{};
    int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }
  void Send(std::string_view bytes) {
    for (char c : bytes) line->Transmit(static_cast<uint8_t>(c));
  }

  fs::path dir, link;
  FarSide far;
  Scheduler scheduler;
  EventLog log;
  CollectingPort port;
  std::unique_ptr<HostSerialLine> line;
};

struct SettingsCase {
  const char* name;
  const char* flags;
  speed_t speed;
  bool twoStopBits;
  bool xonXoff;
};

class ForcedSettings : public HostDeviceTest, public ::testing::WithParamInterface<SettingsCase> {};

// The UART asks for 2400 baud, 7E1. (A pty keeps eight bits without parity
// whatever it is told, so only speed, stop bits and flow show here.)
TEST_P(ForcedSettings, HoldWhateverTheUartAsks) {
  const SettingsCase& c = GetParam();
  Open(c.flags);
  line->SetFormat(LineFormat{2400, 7, Parity::Even, 1});
  const termios t = FarSettings();
  EXPECT_EQ(::cfgetospeed(&t), c.speed);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonXoff);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForcedSettings,
    ::testing::Values(SettingsCase{"TheUartsOwn", "", B2400, false, false},
                      SettingsCase{"SpeedAndStopBits", "speed=19200,stop=2,data=8,parity=none",
                                   B19200, true, false},
                      SettingsCase{"XonXoff", "flow=xonxoff", B2400, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostDeviceTest, TheDevicesOwnSettingsComeBackAtTheEnd) {
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(fd, &before), 0);
  before.c_lflag |= ECHO | ICANON;
  ::cfsetispeed(&before, B1200);
  ::cfsetospeed(&before, B1200);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &before), 0);
  ::close(fd);

  Open("speed=9600");
  termios during = FarSettings();
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B9600));
  line.reset();
  termios after = FarSettings();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B1200));
  EXPECT_FALSE(fs::exists(LockOf(far.device)));
}

TEST_F(HostDeviceTest, InputFromBeforeTheOpenIsDropped) {
  far.Say("\r\nRING\r\n");
  Open();
  far.Say("OK");
  PollUntil([&] { return port.received.size() >= 2; });
  EXPECT_EQ(port.received, "OK");
}

// A raw tty's read gives 0 whenever nothing waits: that is no hang-up.
TEST_F(HostDeviceTest, AnIdleDeviceIsNotTakenForClosed) {
  Open();
  AdvanceTo(50 * HostSerialLine::kPollUs);
  EXPECT_FALSE(log.Contains("com1 closed by the other side"));
  EXPECT_FALSE(line->lost());
  EXPECT_EQ(scheduler.WatchedFds().size(), 1u);
}

TEST_F(HostDeviceTest, TheDialogueIsLoggedAsLinesEachWay) {
  Open();
  line->SetControl(true, true);
  Send("ATDT5551234\r");
  AdvanceTo(100 * kMicrosPerMs);
  EXPECT_EQ(far.Heard(), "ATDT5551234\r");
  far.Say("\r\nBUSY\r\n");
  far.Say(std::string("\x10\x03", 2));
  PollUntil([&] { return port.received.size() >= 10; });
  AdvanceTo(scheduler.Now() + DialogueLog::kPauseUs + HostSerialLine::kPollUs);
  EXPECT_TRUE(log.Contains("com1 > ATDT5551234")) << ::testing::PrintToString(log.Events());
  EXPECT_TRUE(log.Contains("com1 < BUSY")) << ::testing::PrintToString(log.Events());
  EXPECT_TRUE(log.Contains("com1 < <10><03>")) << ::testing::PrintToString(log.Events());

  line->SetControl(false, false);
  AdvanceTo(scheduler.Now() + 2 * HostSerialLine::kEscapeGuardUs + kMicrosPerMs);
  EXPECT_EQ(far.Heard(), "+++ATH\r");
  EXPECT_TRUE(log.Contains("com1 > +++")) << ::testing::PrintToString(log.Events());
  EXPECT_TRUE(log.Contains("com1 > ATH")) << ::testing::PrintToString(log.Events());
}

TEST_F(HostDeviceTest, TheInitStringGoesOnceAtOpenAndWaitsForOk) {
  std::thread modem([&] {
    std::string heard;
    for (int i = 0; i < 3000 && heard.find('\r') == std::string::npos; ++i) {
      heard += far.Heard();
      ::usleep(1000);
    }
    EXPECT_EQ(heard, "ATZ\r");
    far.Say("ATZ\r\r\nOK\r\n");
  });
  Open("init=ATZ");
  modem.join();
  EXPECT_TRUE(log.Contains("com1 > ATZ"));
  EXPECT_TRUE(log.Contains("com1 < OK"));
  // Its answer is not the program's to read.
  AdvanceTo(20 * HostSerialLine::kPollUs);
  EXPECT_EQ(port.received, "");
}

TEST_F(HostDeviceTest, AnInitStringWithoutOkIsRefused) {
  try {
    Open("init=AT&F");
    FAIL() << "opened without the modem's OK";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("did not answer OK to init=AT&F"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(LockOf(far.device)));
}

// The modem program ends mid-call and starts again with a pty of its own
// behind the same name.
TEST_F(HostDeviceTest, AModemThatGoesAwayIsNoticedAndOpenedAgain) {
  Open();
  EXPECT_TRUE(port.inputs.dsr);
  line->SetControl(true, true);
  Send("ATD5551212\r");
  AdvanceTo(10 * HostSerialLine::kPollUs);
  const std::string first = far.device;
  EXPECT_TRUE(fs::exists(LockOf(first)));

  far.Close();
  PollUntil([&] { return line->lost(); });
  EXPECT_TRUE(log.Contains("com1 closed by the other side"));
  EXPECT_TRUE(log.Contains("com1 device " + link.string() + " gone: waiting for it to come back"));
  EXPECT_EQ(port.inputs, ModemInputs{});
  EXPECT_EQ(port.received, "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(scheduler.WatchedFds().empty());
  EXPECT_FALSE(fs::exists(LockOf(first)));

  FarSide again;
  ASSERT_FALSE(again.device.empty());
  fs::remove(link);
  fs::create_symlink(again.device, link);
  PollUntil([&] { return !line->lost(); });
  EXPECT_TRUE(log.Contains("com1 device " + link.string() + " back (" + again.device + ")"));
  EXPECT_TRUE(port.inputs.dsr);
  EXPECT_TRUE(fs::exists(LockOf(again.device)));
  EXPECT_EQ(scheduler.WatchedFds().size(), 1u);
  Send("AT\r");
  AdvanceTo(scheduler.Now() + 10 * HostSerialLine::kPollUs);
  EXPECT_EQ(again.Heard(), "AT\r");
}

struct RefusedCase {
  const char* name;
  bool pty;
  const char* flags;
  const char* errorPart;
};

class NoModemLines : public HostDeviceTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(NoModemLines, RefuseWhatNeedsThem) {
  const RefusedCase& c = GetParam();
  try {
    if (c.pty) {
      HostSerialLine::OpenPty("com1", scheduler, log, Options(c.flags));
    } else {
      Open(c.flags);
    }
    FAIL() << "accepted " << c.flags;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(c.errorPart), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoModemLines,
    ::testing::Values(
        RefusedCase{"PtyHangUpDtr", true, "hangup=dtr",
                    "a pty has no modem-control lines, so hangup=dtr could never hang up"},
        RefusedCase{"PtyRtsCts", true, "flow=rtscts", "flow=rtscts cannot work"},
        RefusedCase{"DeviceHangUpDtr", false, "hangup=dtr",
                    "has no modem-control lines, so hangup=dtr could never hang up"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
