// The host terminal through ncurses: draws the simulated screen and reads
// key input, asks for the modified keys' forms (key_protocol.h) and rings
// the bell. The terminal is restored when the object goes, and on the
// signals that end the process at once (a crash, SIGQUIT); SIGTERM, SIGHUP
// and SIGINT ask for the way out Ctrl+] q takes (StopRequested).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/screen_text.h"
#include "console/terminal_view.h"

struct screen;  // curses' SCREEN

namespace pc::console {

class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Draws the screen and the status line below it, with the cursor where the
  // PC has it; a terminal too small for the screen shows the part around the
  // cursor and says so on the status line.
  // `shortStatus` stands in for `status` where the line is too narrow for it.
  void Render(const TextScreen& screen, std::string_view status, std::string_view shortStatus);
  // One input without waiting, if there is one.
  std::optional<TermInput> Read();
  // Waits at most `timeoutMs` for input, a resize or a readable byte on one
  // of `fds`.
  void WaitForInput(int timeoutMs, std::span<const int> fds);
  // The SIGTERM, SIGHUP or SIGINT that came (0 for none): the face leaves
  // as the user would.
  static int StopRequested();
  // The terminal changed its size since the last call.
  bool TakeResized();

  // Rings the terminal's bell.
  void Bell();

  // Teaches the key decoder the codes this terminal gives modified keys.
  void RegisterNamedKeys(KeyDecoder& decoder) const;

 private:
  void DrawStatus(int row, std::string_view status);
  ::screen* screen_ = nullptr;
  int colours_ = 0;
  bool pairs16_ = false;  // enough colour pairs for 16 foregrounds
  bool resized_ = false;
  TerminalView view_;  // the part of the PC's screen shown last
};

}  // namespace pc::console
