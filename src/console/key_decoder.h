// Host terminal input to PC key combos.
//
// Terminals send most keys as characters and escape sequences; ncurses turns
// the sequences its terminfo entry knows into key codes and passes the rest
// through. The decoder takes both: Alt+x arrives as ESC x, Ctrl+Alt+letter as
// ESC and a control character, modified cursor and function keys as ncurses
// codes (KEY_F(13) is Shift+F1, "kUP5" is Ctrl+Up) or as raw xterm sequences
// (ESC [ 1 ; 5 A) that the decoder reads itself.
//
// Today's terminals may also send keys as CSI u (ESC [ 100 ; 7 u is
// Ctrl+Alt+D) or as xterm's modifyOtherKeys (ESC [ 27 ; 7 ; 100 ~); both
// are read for every key the PC has.
//
// Ctrl+] is the front end's own prefix for what a terminal cannot send:
// Ctrl+] q leaves, Ctrl+] b is Ctrl+Break, Ctrl+] s KEY presses KEY with the
// right Shift, Ctrl+] Ctrl+] sends Ctrl+] to the PC; nothing else a DOS
// program needs is taken.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/script.h"

namespace pc::console {

// How each PC key is reached from the terminal, for --help.
extern const char* const kTerminalKeysHelp;

struct TermInput {
  bool keyCode = false;  // an ncurses KEY_* code, otherwise a character
  uint32_t value = 0;
  static TermInput Char(uint32_t c) { return {false, c}; }
  static TermInput Code(uint32_t code) { return {true, code}; }
};

struct HostKey {
  enum class Kind { Press, Quit };
  Kind kind = Kind::Press;
  KeyCombo combo;
  friend bool operator==(const HostKey&, const HostKey&) = default;
};

class KeyDecoder {
 public:
  KeyDecoder();

  // A key code that terminfo gives under an extended name such as "kUP5"
  // (looked up when the terminal starts, since the codes differ per terminal).
  void AddNamedKey(int code, std::string_view capability);

  std::vector<HostKey> Feed(TermInput input);
  // No more input came for a while: a waiting ESC was the Esc key itself.
  std::vector<HostKey> Flush();
  // An ESC sequence or the Ctrl+] prefix is waiting for more input.
  bool Pending() const { return !escape_.empty() || prefix_ != Prefix::None; }
  // An ESC waits for what follows; Flush ends the wait.
  bool EscapePending() const { return !escape_.empty(); }
  // Ctrl+] came and waits for its second key.
  bool PrefixPending() const { return prefix_ == Prefix::Waiting; }
  // Ctrl+] s came: the next key is pressed with the right Shift.
  bool RightShiftPending() const { return prefix_ == Prefix::RightShift; }

  // The extended capability names the decoder understands.
  static std::vector<std::string> NamedKeyCapabilities();

 private:
  void Press(std::vector<HostKey>& out, KeyCombo combo);
  void Character(std::vector<HostKey>& out, uint32_t c, uint8_t modifiers);
  void KeyCode(std::vector<HostKey>& out, uint32_t code, uint8_t modifiers);
  void Sequence(std::vector<HostKey>& out);
  void Codepoint(std::vector<HostKey>& out, uint32_t code, uint8_t modifiers);

  enum class Prefix { None, Waiting, RightShift };
  std::map<uint32_t, KeyCombo> codes_;
  std::string escape_;  // ESC and what followed it so far
  Prefix prefix_ = Prefix::None;
};

}  // namespace pc::console
