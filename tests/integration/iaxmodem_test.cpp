// RingPick against a real software modem: two iaxmodem instances (Hayes
// modems whose phone line is an IAX2 call over UDP) call each other on the
// loopback, the caller on COM1 through its pseudo-terminal, the called one
// played by a small script on its own pseudo-terminal. iaxmodem reads its
// configuration from /etc/iaxmodem/NAME; the name given climbs out of that
// folder to a configuration generated in a temporary folder, so nothing
// under /etc is touched. Each run keeps to the wall clock, as the modems do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/lines/host_serial_line.h"
#include "support/scenario.h"

namespace ringpick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIaxModem = "/usr/bin/iaxmodem";
constexpr const char* kStdbuf = "/usr/bin/stdbuf";  // iaxmodem's log, a line at a time

// A UDP port nobody holds right now.
int FreeUdpPort() {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  if (s >= 0) ::close(s);
  return port;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One iaxmodem process, started and stopped by its process id.
class IaxModem {
 public:
  IaxModem(const fs::path& dir, const std::string& name, int port, int peerPort)
      : config_(dir / name), device_(dir / ("tty" + name)), log_(dir / (name + ".log")) {
    std::ofstream(config_) << "device " << device_.string() << "\n"
                           << "owner root:root\nmode 660\n"
                           << "port " << port << "\n"
                           << "refresh 0\n"  // no registration: the peer is called directly
                           << "server 127.0.0.1:" << peerPort << "\n"
                           << "peername ringpick\nsecret test\n"
                           << "cidname Modem " << name << "\ncidnumber 555000" << name << "\n"
                           << "codec slinear\n";
    // /etc/iaxmodem/../../DIR/NAME is DIR/NAME.
    const std::string relative = "../.." + config_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
      }
      ::execl(kStdbuf, kStdbuf, "-oL", kIaxModem, relative.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~IaxModem() { Stop(); }

  // Its pseudo-terminal is there and it still runs, or it ended (a port
  // taken in between). The link comes just before iaxmodem binds its port,
  // so it is given a moment after the link to fail.
  bool WaitReady() {
    int sinceLink = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (fs::is_symlink(device_) && ++sinceLink > 20) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const fs::path& device() const { return device_; }
  std::string Log() const { return ReadAll(log_); }

 private:
  fs::path config_, device_, log_;
  pid_t pid_ = -1;
};

// The called party at its modem's pseudo-terminal: each step waits for a
// text from the modem, then sends its own.
struct CalledStep {
  std::string waitFor;  // empty: at once
  std::string send;
  int delayMs = 0;  // after the text was seen
};

class CalledParty {
 public:
  CalledParty(const fs::path& device, std::vector<CalledStep> steps) : steps_(std::move(steps)) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
    thread_ = std::thread([this] { Run(); });
  }
  ~CalledParty() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string Heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  void Run() {
    size_t next = 0, from = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          heard_.append(buf, static_cast<size_t>(n));
        }
      }
      if (next >= steps_.size()) continue;
      const CalledStep& step = steps_[next];
      size_t at = std::string::npos;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        at = step.waitFor.empty() ? from : heard_.find(step.waitFor, from);
        if (at != std::string::npos) from = at + step.waitFor.size();
      }
      if (at == std::string::npos) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
      if (::write(fd_, step.send.data(), step.send.size()) < 0) return;
      ++next;
    }
  }

  int fd_ = -1;
  std::vector<CalledStep> steps_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string heard_;
};

// Up to the go-ahead: RingPick loaded, a pop-up over an empty screen, the
// number typed and dialled.
constexpr const char* kDialToGoAhead = R"(until "C:\\>" 20000
type ringpick\r
until "RingPick 2.0 is loaded" 20000
type cls\r
wait 500
key ctrl+alt+d
until "Dial: " 5000
type 5551212\r
until "Preparing the modem" 5000
until "Pick up the handset" 20000
)";

class IaxModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kIaxModem)) {
      GTEST_SKIP() << "iaxmodem is not installed (tools/deps.sh installs the Debian package)";
    }
    if (!fs::exists(kStdbuf)) GTEST_SKIP() << "stdbuf (coreutils) is missing";
    std::string pattern = (fs::temp_directory_path() / "ringpick-iax-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A port taken between the look and iaxmodem's bind: try other ports.
    for (int attempt = 0; attempt < 5 && !called_; ++attempt) {
      const int callerPort = FreeUdpPort(), calledPort = FreeUdpPort();
      ASSERT_GT(callerPort, 0);
      ASSERT_GT(calledPort, 0);
      if (callerPort == calledPort) continue;
      auto caller = std::make_unique<IaxModem>(dir_, "A", callerPort, calledPort);
      auto called = std::make_unique<IaxModem>(dir_, "B", calledPort, callerPort);
      if (caller->WaitReady() && called->WaitReady()) {
        caller_ = std::move(caller);
        called_ = std::move(called);
        callerPort_ = callerPort;
        calledPort_ = calledPort;
      }
    }
    ASSERT_TRUE(called_) << "iaxmodem did not start:\n"
                         << ReadAll(dir_ / "A.log") << ReadAll(dir_ / "B.log");
    scenario_.config().com[0] = caller_->device().string();
    scenario_.SetPacing(pc::console::Pacing::WallClock);
  }

  void TearDown() override {
    party_.reset();
    if (restarted_) restarted_->Stop();
    if (caller_) caller_->Stop();
    if (called_) called_->Stop();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  void PlayCalledParty(std::vector<CalledStep> steps) {
    std::vector<CalledStep> all{{"", "ATE0\r"}, {"OK", ""}};
    all.insert(all.end(), steps.begin(), steps.end());
    party_ = std::make_unique<CalledParty>(called_->device(), std::move(all));
    ASSERT_TRUE(party_->ok()) << "cannot open " << called_->device();
  }

  pc::test::ScenarioResult Run(const std::string& afterGoAhead) {
    auto r = scenario_.Run(std::string(kDialToGoAhead) + afterGoAhead);
    EXPECT_EQ(r.exitCode, 0) << r.output << Logs(r);
    return r;
  }

  // What the modem on COM1 sent, in order.
  static std::string Received(const pc::test::ScenarioResult& r) {
    std::string out;
    for (const auto& e : r.events) {
      if (e.starts_with("com1 rx ")) out += static_cast<char>(std::stoi(e.substr(8), nullptr, 16));
    }
    return out;
  }
  static size_t Count(const pc::test::ScenarioResult& r, const std::string& event) {
    return static_cast<size_t>(std::count(r.events.begin(), r.events.end(), event));
  }
  std::string Logs(const pc::test::ScenarioResult& r) {
    std::string text = "received on COM1: " + ::testing::PrintToString(Received(r)) +
                       "\ncaller's log:\n" + caller_->Log() + "called modem's log:\n" +
                       called_->Log();
    if (restarted_) text += "restarted caller's log:\n" + restarted_->Log();
    if (party_) text += "called party heard: " + ::testing::PrintToString(party_->Heard());
    return text;
  }

  // Waits up to `seconds` of real time for the called party to hear `text`
  // `times` times.
  bool PartyHears(const std::string& text, size_t times, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      if (CountOf(party_->Heard(), text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The lock file ringpick-pc takes for the caller's modem.
  fs::path CallerLock() const {
    const std::string real = fs::canonical(caller_->device()).string();
    return fs::path("/var/lock") / ("LCK.." + real.substr(real.rfind('/') + 1));
  }

  fs::path dir_;
  int callerPort_ = 0, calledPort_ = 0;
  std::unique_ptr<IaxModem> caller_, called_, restarted_;
  std::unique_ptr<CalledParty> party_;
  pc::test::Scenario scenario_;
};

// The watch's first pass comes a second after the go-ahead's signal: within
// two seconds of the go-ahead, a second pass would not be.
TEST_F(IaxModemTest, RejectedWhileRingingIsBusyInTheFirstPass) {
  PlayCalledParty({{"RING", "ATH\r"}});
  auto r = Run(R"(until "5551212 is busy.  Try again?" 2000
key n
until "Hanging up modem" 3000
until "Exiting" 5000
)");
  const std::string rx = Received(r);
  EXPECT_NE(rx.find("\r\nBUSY\r\n"), std::string::npos) << Logs(r);
  EXPECT_EQ(Count(r, "com1 hangup escape"), 1u) << Logs(r);
  EXPECT_NE(called_->Log().find("Hanging Up"), std::string::npos) << Logs(r);
}

TEST_F(IaxModemTest, CalledPartyOffHookIsNoDialToneInTheFirstPass) {
  PlayCalledParty({{"", "ATH1\r"}});
  auto r = Run(R"(until "No dial tone . . ." 2000
wait 2500
expect "No dial tone . . ."
until "Disconnected - want to call again?" 2000
key n
until "Exiting" 5000
)");
  EXPECT_NE(Received(r).find("\r\nNO DIALTONE\r\n"), std::string::npos) << Logs(r);
  EXPECT_NE(caller_->Log().find("Rejected call."), std::string::npos) << Logs(r);
}

// Enter at the go-ahead hangs up with the escape; the called modem sees the
// call end, and the next pop-up finds the modem answering its commands. The
// run ends while that pop-up dials: the modem is hung up all the same.
TEST_F(IaxModemTest, EnterWhileRingingEndsTheCallAndTheModemAnswersTheNextPopup) {
  PlayCalledParty({});
  auto r = Run(R"(key enter
until "Hanging up modem" 3000
until "Exiting" 5000
wait 2500
key ctrl+alt+d
until "Dial: " 5000
type 5551212\r
until "Dialing 5551212" 10000
)");
  EXPECT_NE(called_->Log().find("Remote hangup"), std::string::npos) << Logs(r);
  EXPECT_NE(party_->Heard().find("RING"), std::string::npos) << Logs(r);
  EXPECT_EQ(CountOf(Received(r), "ATV1\r\r\nOK\r\n"), 2u) << Logs(r);
  EXPECT_EQ(Count(r, "com1 hangup escape"), 2u) << Logs(r);
  EXPECT_EQ(CountOf(caller_->Log(), "Hanging Up"), 2u) << Logs(r);
}

// Class 1 fax: after CONNECT the called modem leaves data mode with DLE ETX
// and hangs up.
TEST_F(IaxModemTest, AnsweredInFaxModeAndHungUpIsDisconnected) {
  PlayCalledParty({{"", "AT+FCLASS=1\r"},
                   {"RING", "ATA\r"},
                   {"CONNECT", "\x10\x03", 500},
                   {"OK", "ATH\r", 200}});
  auto r = Run(R"(until "Disconnected - want to call again?" 20000
key n
until "Hanging up modem" 3000
until "Exiting" 5000
)");
  EXPECT_NE(Received(r).find("\r\nNO CARRIER\r\n"), std::string::npos) << Logs(r);
  EXPECT_NE(caller_->Log().find("Remote hangup"), std::string::npos) << Logs(r);
  EXPECT_NE(party_->Heard().find("CONNECT"), std::string::npos) << Logs(r);
}

// Virtual milliseconds of the first `event` logged after the line `from`
// (an index into r.lines), and its index; -1 when it is not there.
std::pair<double, long> FirstAfter(const pc::test::ScenarioResult& r, const std::string& event,
                                   long from) {
  for (size_t i = static_cast<size_t>(from + 1); i < r.lines.size(); ++i) {
    const std::string& line = r.lines[i];
    const size_t space = line.find(' ');
    if (space != std::string::npos && line.substr(space + 1) == event) {
      return {std::stod(line.substr(0, space)), static_cast<long>(i)};
    }
  }
  return {-1, -1};
}

// Space at the go-ahead hangs up and dials again: the line keeps the modem
// on-hook for the exchange's new dial tone before the dial goes out, and the
// dial sequence still reads the modem's reply in time. (The called iaxmodem
// turns every call away for 5 s after it hung up, which its caller reports
// as NO DIALTONE; the sequence's own redial after that gets through.)
TEST_F(IaxModemTest, SpaceRedialsAfterAnOnHookPauseThatGivesADialTone) {
  PlayCalledParty({});
  auto r = Run(R"(key space
until "Hanging up modem" 3000
until "Dialing 5551212" 10000
until "Pick up the handset" 20000
until "Disconnected - want to call again?" 60000
key y
until "Dialing 5551212" 10000
until "Pick up the handset" 20000
)");
  const auto [hungUp, at] = FirstAfter(r, "com1 > ATH", -1);
  const auto [redial, redialAt] = FirstAfter(r, "com1 > ATD5551212", at);
  ASSERT_GE(at, 0) << Logs(r);
  ASSERT_GE(redialAt, 0) << Logs(r);
  EXPECT_GE(redial - hungUp, pc::HostSerialLine::kOnHookUs / 1000.0) << Logs(r);
  // The dial sequence reads its reply two seconds after it queued the dial,
  // 1.5 s after the port opened again: the held dial must be out by then.
  EXPECT_LT(redial - hungUp, 3500 - 1200) << Logs(r);
  const std::string log = caller_->Log();
  EXPECT_EQ(CountOf(log, "Dialing '5551212'"), 3u) << Logs(r);
  EXPECT_EQ(CountOf(log, "Call accepted."), 2u) << Logs(r);
  EXPECT_EQ(CountOf(log, "Hanging Up"), 2u) << Logs(r);
}

// The caller's modem program ends mid-call: the line says so, the call ends
// as a lost call does, and once the modem is back the next pop-up prepares
// it and dials through it. (The called iaxmodem goes on ringing for the
// caller that vanished, so how that second call ends is its own affair.)
TEST_F(IaxModemTest, AModemThatGoesAwayMidCallIsShownAndUsedAgainWhenBack) {
  PlayCalledParty({});
  std::thread restart([&] {
    if (!PartyHears("RING", 1, 30)) return;
    caller_->Stop();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    restarted_ = std::make_unique<IaxModem>(dir_, "A", callerPort_, calledPort_);
    restarted_->WaitReady();
  });
  auto r = Run(R"(until "Disconnected - want to call again?" 10000
key n
until "Exiting" 8000
wait 4000
key ctrl+alt+d
until "Dial: " 5000
type 5551212\r
until "Preparing the modem" 5000
until "Dialing 5551212" 10000
until "Pick up the handset" 20000
)");
  restart.join();
  const std::string device = caller_->device().string();
  EXPECT_EQ(Count(r, "com1 closed by the other side"), 1u) << Logs(r);
  EXPECT_EQ(Count(r, "com1 device " + device + " gone: waiting for it to come back"), 1u)
      << Logs(r);
  EXPECT_EQ(Count(r, "com1 call lost: NO CARRIER given to the UART"), 1u) << Logs(r);
  EXPECT_EQ(Count(r, "com1 device " + device + " back (" + fs::canonical(device).string() + ")"),
            1u)
      << Logs(r);
  EXPECT_EQ(CountOf(Received(r), "ATV1\r\r\nOK\r\n"), 2u) << Logs(r);
  ASSERT_TRUE(restarted_);
  EXPECT_NE(restarted_->Log().find("Dialing '5551212'"), std::string::npos) << Logs(r);
  // The run ends mid-call: the new modem is hung up too.
  EXPECT_NE(restarted_->Log().find("Hanging Up"), std::string::npos) << Logs(r);
}

// ringpick-pc stopped by a signal while the call rings: the far modem is hung
// up and the lock file goes, as at the end of a script.
class IaxModemSignalTest : public IaxModemTest, public ::testing::WithParamInterface<int> {};

TEST_P(IaxModemSignalTest, AStopSignalMidRingHangsUpAndGivesTheLockBack) {
  PlayCalledParty({});
  const fs::path script = dir_ / "steps.txt";
  std::ofstream(script) << kDialToGoAhead << "wait 60000\n";
  const fs::path out = dir_ / "pc.out";
  const std::string com = "1=" + caller_->device().string();
  const pid_t pc = ::fork();
  if (pc == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execl(RINGPICK_PC_PATH, RINGPICK_PC_PATH, "--com", com.c_str(), "--script", script.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pc, 0);
  const bool rang = PartyHears("RING", 1, 40);
  const bool locked = fs::exists(CallerLock());
  ::kill(pc, GetParam());
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 2000 && ended != pc; ++i) {
    ended = ::waitpid(pc, &status, WNOHANG);
    if (ended != pc) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended != pc) {
    ::kill(pc, SIGKILL);
    ::waitpid(pc, &status, 0);
  }
  const std::string logs = "ringpick-pc said:\n" + ReadAll(out) + "caller's log:\n" +
                           caller_->Log() + "called party heard: " + party_->Heard();
  ASSERT_TRUE(rang) << logs;
  EXPECT_TRUE(locked) << logs;
  EXPECT_EQ(ended, pc) << "still running 20 s after the signal\n" << logs;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status << "\n" << logs;
  EXPECT_NE(caller_->Log().find("Hanging Up"), std::string::npos) << logs;
  EXPECT_FALSE(fs::exists(CallerLock())) << logs;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, IaxModemSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
      return std::string(info.param == SIGTERM ? "Term" : info.param == SIGHUP ? "Hup" : "Int");
    });

}  // namespace
}  // namespace ringpick
