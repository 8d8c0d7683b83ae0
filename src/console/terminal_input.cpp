#include "console/terminal_input.h"

#include "console/interactive.h"

namespace pc::console {

void TerminalInput::Feed(TermInput in, Micros wall, HostInput& input) {
  lastInput_ = wall;
  Deliver(decoder_.Feed(in), input);
}

void TerminalInput::Settle(Micros wall, HostInput& input) {
  if (decoder_.EscapePending() && wall - lastInput_ >= kEscapeWaitUs) {
    Deliver(decoder_.Flush(), input);
  }
  // The prefix shows at once: the user waits to see that it took.
  const int mode = decoder_.PrefixPending() ? 1 : decoder_.RightShiftPending() ? 2 : 0;
  if (mode != shownMode_) {
    shownMode_ = mode;
    input.Redraw();
  }
}

std::string TerminalInput::StatusLine(std::string_view coreStatus) const {
  if (shownMode_ == 1) {
    return " Ctrl+] then  q: leave   b: Ctrl+Break   s: right Shift+key   Ctrl+]: itself ";
  }
  if (shownMode_ == 2) return " Ctrl+] s ...  the next key is pressed with the right Shift ";
  std::string line = std::string(" ringpick-pc   ") + kQuitHint + "   Ctrl+]: more keys ";
  if (!coreStatus.empty()) line += "  " + std::string(coreStatus) + " ";
  return line;
}

std::string TerminalInput::ShortStatusLine() const {
  if (shownMode_ == 1) return " q: leave  b: Break  s: right Shift  Ctrl+]: itself ";
  if (shownMode_ == 2) return " right Shift + next key ";
  return std::string(" ") + kQuitHint + " ";
}

void TerminalInput::Deliver(const std::vector<HostKey>& keys, HostInput& input) {
  for (const auto& key : keys) {
    if (key.kind == HostKey::Kind::Quit) {
      input.Quit();
    } else {
      input.Key(key.combo);
    }
  }
}

}  // namespace pc::console
