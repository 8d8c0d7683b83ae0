// ringpick-pc in a terminal: run on a pseudo-terminal of 60 columns, read
// by what it writes there, as a terminal would read it.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/key_protocol.h"

namespace {

namespace fs = std::filesystem;

class TerminalFace : public ::testing::Test {
 protected:
  TerminalFace() {
    std::string pattern = (fs::temp_directory_path() / "ringpick-terminal-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directory(root / "c");
  }
  ~TerminalFace() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    fs::remove_all(root);
  }

  void Start(std::vector<std::string> args) {
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 24;
    pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("HOME", root.c_str(), 1);
      unsetenv("XDG_DATA_HOME");
      std::string drive = "--drive=C=" + (root / "c").string();
      std::string log = "--log=" + LogPath().string();
      std::vector<char*> argv{const_cast<char*>(RINGPICK_PC_PATH), drive.data(), log.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(RINGPICK_PC_PATH, argv.data());
      _exit(127);
    }
  }

  // Reads what the program writes until `text` has come (true) or 30 s
  // have gone or the program has closed the terminal.
  bool ReadUntil(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find(text, searchFrom) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    searchFrom = out.find(text, searchFrom) + text.size();
    return true;
  }
  fs::path LogPath() const { return root / "events.log"; }
  // Waits (at most 30 s) until the event log has a line that ends in `event`.
  bool Logged(std::string_view event) {
    for (int i = 0; i < 1500; ++i) {
      std::ifstream in(LogPath());
      for (std::string line; std::getline(in, line);) {
        if (line.ends_with(event)) return true;
      }
      usleep(20000);
    }
    return false;
  }
  // Takes what the program has written so far.
  void Drain() {
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  void Send(std::string_view keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int Finish() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path root;
  pid_t pid = -1;
  int master = -1;
  std::string out;
  size_t searchFrom = 0;
};

struct SoundCase {
  const char* name;
  std::vector<std::string> args;
  bool bell;
};

class TerminalSession : public TerminalFace, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(TerminalSession, AsksForTheKeyFormsRingsTheBellAndGivesTheTerminalBack) {
  Start(GetParam().args);
  // The request comes on the alternate screen (xterm's smcup), where the PC
  // is drawn: kitty keeps its key flags per screen.
  ASSERT_TRUE(ReadUntil("\x1b[?1049h")) << out;
  ASSERT_TRUE(ReadUntil(pc::console::kKeyProtocolRequest)) << out;
  // At 60 columns the status line still says how to leave, whole.
  ASSERT_TRUE(ReadUntil("Ctrl+] q: leave")) << out;
  ASSERT_TRUE(ReadUntil("C:\\>")) << out;
  const size_t typedFrom = out.size();

  // A DOS line holds 127 characters: the 128th is refused with a beep. The
  // face rings as the tone starts; the log says when it ended.
  Send(std::string(128, 'x'));
  ASSERT_TRUE(Logged("tone off"));
  Drain();
  EXPECT_EQ(out.find('\a', typedFrom) != std::string::npos, GetParam().bell);
  EXPECT_EQ(out.find('\a'), out.rfind('\a')) << "one beep, one bell";

  Send("\x1dq");
  ASSERT_TRUE(ReadUntil(pc::console::kKeyProtocolRestore)) << out;
  ASSERT_TRUE(ReadUntil("\x1b[?1049l")) << out;
  EXPECT_EQ(Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sound, TerminalSession,
                         ::testing::Values(SoundCase{"On", {}, true},
                                           SoundCase{"Off", {"--sound", "off"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
