// The terminal face's input, apart from curses: terminal input decoded to PC
// keys for the host core, a lone ESC given as the Esc key once no sequence
// followed it, and the status line while the Ctrl+] prefix waits.
#pragma once

#include <string>
#include <string_view>

#include "console/key_decoder.h"
#include "console/pacer.h"

namespace pc::console {

class TerminalInput {
 public:
  static constexpr Micros kEscapeWaitUs = 40 * kMicrosPerMs;

  // `decoder` already knows the terminal's named keys.
  explicit TerminalInput(KeyDecoder decoder) : decoder_(std::move(decoder)) {}

  // One input read at `wall`.
  void Feed(TermInput in, Micros wall, HostInput& input);
  // After the input there was: ends an ESC's wait when it has run out, and
  // asks for a redraw when the prefix's status line comes or goes.
  void Settle(Micros wall, HostInput& input);
  // An ESC waits for what may follow.
  bool EscapePending() const { return decoder_.EscapePending(); }

  // The status line: the prefix's choices while it waits, otherwise the
  // program's name, how to leave and `coreStatus`.
  std::string StatusLine(std::string_view coreStatus) const;
  // The same in as few words as will do, for a narrow terminal.
  std::string ShortStatusLine() const;

 private:
  void Deliver(const std::vector<HostKey>& keys, HostInput& input);

  KeyDecoder decoder_;
  Micros lastInput_ = 0;
  int shownMode_ = 0;
};

}  // namespace pc::console
