#include "console/key_decoder.h"

#include <curses.h>

#include <array>
#include <charconv>

#include "pc/devices/scan_codes.h"

namespace pc::console {
namespace {

constexpr uint32_t kEsc = 0x1B;

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4).
uint8_t XtermModifiers(int parameter) {
  const int bits = parameter - 1;
  uint8_t mods = 0;
  if (bits & 1) mods |= kComboLeftShift;
  if (bits & 2) mods |= kComboAlt;
  if (bits & 4) mods |= kComboCtrl;
  return mods;
}

struct NamedBase {
  std::string_view capability;
  std::string_view key;
};
constexpr std::array<NamedBase, 10> kNamedBases = {{{"kUP", "up"},
                                                    {"kDN", "down"},
                                                    {"kLFT", "left"},
                                                    {"kRIT", "right"},
                                                    {"kHOM", "home"},
                                                    {"kEND", "end"},
                                                    {"kNXT", "pgdn"},
                                                    {"kPRV", "pgup"},
                                                    {"kIC", "ins"},
                                                    {"kDC", "del"}}};

}  // namespace

const char* const kTerminalKeysHelp =
    R"(Keys in the terminal (a US PC keyboard):
  letters, digits, punctuation, Space, Enter, Tab, Backspace, Esc, F1-F12,
  arrows, Home, End, PgUp, PgDn, Ins, Del     the same keys on the host
  Shift, Ctrl, Alt with any of them           held as on a PC (left Shift);
                                              Alt+key also as Esc, then key
  Ctrl+digit, Ctrl+Shift+letter, Ctrl+Enter   the same keys: asked of the
                                              terminal as modifyOtherKeys or
                                              CSI u (tmux: extended-keys on)
  right Shift with a key (/Krightshiftf1)     Ctrl+] s, then the key
  Ctrl+Alt+Del (boots the PC again)           Ctrl+Alt+Del
  Ctrl+Break                                  Ctrl+] b
  Ctrl+]                                      Ctrl+] Ctrl+]
  leave ringpick-pc                           Ctrl+] q
)";

KeyDecoder::KeyDecoder() {
  const std::pair<uint32_t, KeyCombo> plain[] = {
      {KEY_UP, {"up"}},
      {KEY_DOWN, {"down"}},
      {KEY_LEFT, {"left"}},
      {KEY_RIGHT, {"right"}},
      {KEY_HOME, {"home"}},
      {KEY_END, {"end"}},
      {KEY_PPAGE, {"pgup"}},
      {KEY_NPAGE, {"pgdn"}},
      {KEY_IC, {"ins"}},
      {KEY_DC, {"del"}},
      {KEY_BACKSPACE, {"backspace"}},
      {KEY_ENTER, {"enter"}},
      {KEY_A1, {"home"}},
      {KEY_A3, {"pgup"}},
      {KEY_C1, {"end"}},
      {KEY_C3, {"pgdn"}},
      {KEY_BTAB, {"tab", kComboLeftShift}},
      {KEY_SR, {"up", kComboLeftShift}},
      {KEY_SF, {"down", kComboLeftShift}},
      {KEY_SLEFT, {"left", kComboLeftShift}},
      {KEY_SRIGHT, {"right", kComboLeftShift}},
      {KEY_SHOME, {"home", kComboLeftShift}},
      {KEY_SEND, {"end", kComboLeftShift}},
      {KEY_SPREVIOUS, {"pgup", kComboLeftShift}},
      {KEY_SNEXT, {"pgdn", kComboLeftShift}},
      {KEY_SIC, {"ins", kComboLeftShift}},
      {KEY_SDC, {"del", kComboLeftShift}},
  };
  for (const auto& [code, combo] : plain) codes_[code] = combo;
  // terminfo numbers F13-F24 as Shift+F1-F12, F25 on Ctrl, F37 Ctrl+Shift,
  // F49 Alt, F61 Alt+Shift.
  const uint8_t banks[] = {0,          kComboLeftShift,
                           kComboCtrl, kComboCtrl | kComboLeftShift,
                           kComboAlt,  kComboAlt | kComboLeftShift};
  for (int bank = 0; bank < 6; ++bank) {
    // curses has numbers up to F63 only; Alt+Shift stops at F3.
    for (int f = 1; f <= 12 && bank * 12 + f <= 63; ++f) {
      std::string name = "f";
      name += std::to_string(f);
      codes_[KEY_F(bank * 12 + f)] = KeyCombo{name, banks[bank]};
    }
  }
}

std::vector<std::string> KeyDecoder::NamedKeyCapabilities() {
  std::vector<std::string> names;
  for (const auto& base : kNamedBases) {
    for (char digit = '2'; digit <= '8'; ++digit)
      names.push_back(std::string(base.capability) + digit);
  }
  return names;
}

void KeyDecoder::AddNamedKey(int code, std::string_view capability) {
  for (const auto& base : kNamedBases) {
    if (capability.size() == base.capability.size() + 1 &&
        capability.starts_with(base.capability)) {
      const int parameter = capability.back() - '0';
      if (parameter < 2 || parameter > 8) return;
      codes_[static_cast<uint32_t>(code)] =
          KeyCombo{std::string(base.key), XtermModifiers(parameter)};
      return;
    }
  }
}

// Every decoded key passes here, so the prefix works however the terminal
// sent its keys (Ctrl+] may come as 1Dh or as ESC [ 93 ; 5 u).
void KeyDecoder::Press(std::vector<HostKey>& out, KeyCombo combo) {
  const bool prefixKey = combo.name == "]" && combo.modifiers == kComboCtrl;
  switch (prefix_) {
    case Prefix::None:
      if (prefixKey) {
        prefix_ = Prefix::Waiting;
        return;
      }
      break;
    case Prefix::Waiting: {
      prefix_ = Prefix::None;
      if (prefixKey) break;  // Ctrl+] Ctrl+] sends Ctrl+]
      if (combo.modifiers & ~kComboLeftShift) return;
      const char command = combo.name.size() == 1 ? static_cast<char>(combo.name[0] | 0x20) : 0;
      if (command == 'q') {
        out.push_back(HostKey{HostKey::Kind::Quit, {}});
      } else if (command == 'b') {
        out.push_back(HostKey{HostKey::Kind::Press, {"scrolllock", kComboCtrl}});
      } else if (command == 's') {
        prefix_ = Prefix::RightShift;
      }
      return;  // any other key cancels
    }
    case Prefix::RightShift:
      prefix_ = Prefix::None;
      // A capital or a shifted character names its key; the Shift it needs is
      // the right one now.
      if (combo.name.size() == 1) {
        if (auto typed = KeyForChar(combo.name[0])) combo.name = std::string(typed->first.name);
      }
      combo.modifiers =
          static_cast<uint8_t>((combo.modifiers & ~kComboLeftShift) | kComboRightShift);
      break;
  }
  out.push_back(HostKey{HostKey::Kind::Press, std::move(combo)});
}

// A key by its Unicode code point, as CSI u and modifyOtherKeys give it
// (kitty numbers the keypad and lock keys from 57344 on).
void KeyDecoder::Codepoint(std::vector<HostKey>& out, uint32_t code, uint8_t modifiers) {
  if ((code >= 0x20 && code < 0x7F) || code == '\t' || code == '\r' || code == kEsc ||
      code == 0x7F || code == 0x08) {
    Character(out, code, modifiers);
    return;
  }
  static const std::map<uint32_t, std::string_view> kKitty = {
      {57359, "scrolllock"}, {57399, "0"},     {57400, "1"},    {57401, "2"},    {57402, "3"},
      {57403, "4"},          {57404, "5"},     {57405, "6"},    {57406, "7"},    {57407, "8"},
      {57408, "9"},          {57409, "."},     {57410, "/"},    {57411, "*"},    {57412, "-"},
      {57413, "+"},          {57414, "enter"}, {57415, "="},    {57417, "left"}, {57418, "right"},
      {57419, "up"},         {57420, "down"},  {57421, "pgup"}, {57422, "pgdn"}, {57423, "home"},
      {57424, "end"},        {57425, "ins"},   {57426, "del"}};
  auto it = kKitty.find(code);
  if (it != kKitty.end()) Press(out, KeyCombo{std::string(it->second), modifiers});
}

void KeyDecoder::Character(std::vector<HostKey>& out, uint32_t c, uint8_t modifiers) {
  KeyCombo combo;
  combo.modifiers = modifiers;
  if (c >= 0x20 && c < 0x7F) {
    combo.name = std::string(1, static_cast<char>(c));
  } else if (c == 0x7F || c == 0x08) {
    combo.name = "backspace";
  } else if (c == '\t') {
    combo.name = "tab";
  } else if (c == '\r' || c == '\n') {
    combo.name = "enter";
  } else if (c == kEsc) {
    combo.name = "esc";
  } else if (c == 0) {
    combo.name = "space";
    combo.modifiers |= kComboCtrl;
  } else if (c < 0x20) {
    // Ctrl+letter and the four control punctuation keys.
    static constexpr char kCtrl[] = "@abcdefghijklmnopqrstuvwxyz[\\]6-";
    combo.name = std::string(1, kCtrl[c]);
    combo.modifiers |= kComboCtrl;
  } else {
    return;  // no key on a PC keyboard types it
  }
  Press(out, std::move(combo));
}

void KeyDecoder::KeyCode(std::vector<HostKey>& out, uint32_t code, uint8_t modifiers) {
  auto it = codes_.find(code);
  if (it == codes_.end()) return;
  KeyCombo combo = it->second;
  combo.modifiers |= modifiers;
  Press(out, std::move(combo));
}

// Reads a complete xterm sequence in escape_: ESC [ params final, or ESC O x.
void KeyDecoder::Sequence(std::vector<HostKey>& out) {
  const char kind = escape_[1];
  const char final = escape_.back();
  std::string_view body(escape_);
  body = body.substr(2, body.size() - 3);
  // Up to three parameters; kitty adds sub-parameters after ':', of which
  // the modifier's second is the event (3: the key was released).
  int params[3] = {1, 1, 1};
  int event = 1;
  int count = 0;
  while (!body.empty() && count < 3) {
    auto semi = body.find(';');
    auto part = body.substr(0, semi);
    int value = 1;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc()) value = 1;
    if (count == 1 && end < part.data() + part.size() && *end == ':') {
      std::from_chars(end + 1, part.data() + part.size(), event);
    }
    params[count++] = value;
    body.remove_prefix(semi == std::string_view::npos ? body.size() : semi + 1);
  }
  if (event == 3) return;
  const uint8_t mods = count >= 2 ? XtermModifiers(params[1]) : 0;
  if (kind == '[' && final == 'u') {
    Codepoint(out, static_cast<uint32_t>(params[0]), mods);
    return;
  }
  if (kind == '[' && final == '~' && params[0] == 27 && count == 3) {
    Codepoint(out, static_cast<uint32_t>(params[2]), mods);
    return;
  }
  std::string name;
  switch (final) {
    case 'A':
      name = "up";
      break;
    case 'B':
      name = "down";
      break;
    case 'C':
      name = "right";
      break;
    case 'D':
      name = "left";
      break;
    case 'H':
      name = "home";
      break;
    case 'F':
      name = "end";
      break;
    case 'P':
      name = "f1";
      break;
    case 'Q':
      name = "f2";
      break;
    case 'R':
      name = "f3";
      break;
    case 'S':
      name = "f4";
      break;
    case 'Z':
      name = "tab";
      break;
    case '~':
      if (kind == '[') {
        static const std::map<int, std::string> kTilde = {
            {1, "home"}, {2, "ins"}, {3, "del"}, {4, "end"},  {5, "pgup"}, {6, "pgdn"}, {7, "home"},
            {8, "end"},  {11, "f1"}, {12, "f2"}, {13, "f3"},  {14, "f4"},  {15, "f5"},  {17, "f6"},
            {18, "f7"},  {19, "f8"}, {20, "f9"}, {21, "f10"}, {23, "f11"}, {24, "f12"}};
        auto it = kTilde.find(params[0]);
        if (it != kTilde.end()) name = it->second;
      }
      break;
    default:
      break;
  }
  uint8_t extra = final == 'Z' ? kComboLeftShift : 0;
  if (!name.empty()) Press(out, KeyCombo{name, static_cast<uint8_t>(mods | extra)});
}

std::vector<HostKey> KeyDecoder::Feed(TermInput input) {
  std::vector<HostKey> out;
  if (!escape_.empty()) {
    if (input.keyCode) {
      // ESC and then a key ncurses decoded: Alt with that key.
      escape_.clear();
      KeyCode(out, input.value, kComboAlt);
      return out;
    }
    if (escape_.size() == 1) {
      if (input.value == '[' || input.value == 'O') {
        escape_ += static_cast<char>(input.value);
        return out;
      }
      escape_.clear();
      if (input.value == kEsc) {
        // Esc pressed twice; the second may still start a sequence.
        Character(out, kEsc, 0);
        escape_.assign(1, '\x1B');
        return out;
      }
      Character(out, input.value, kComboAlt);
      return out;
    }
    if (input.value >= 0x20 && input.value < 0x7F) {
      escape_ += static_cast<char>(input.value);
      // SS3 (ESC O x) takes one byte; CSI ends at its final byte 40h-7Eh.
      const bool complete = escape_[1] == 'O' || (input.value >= 0x40 && input.value <= 0x7E);
      if (complete) {
        Sequence(out);
        escape_.clear();
      } else if (escape_.size() > 32) {
        escape_.clear();  // not a sequence we know
      }
      return out;
    }
    escape_.clear();  // a broken sequence; start afresh with this input
  }
  if (input.keyCode) {
    KeyCode(out, input.value, 0);
  } else if (input.value == kEsc) {
    escape_.assign(1, '\x1B');
  } else {
    Character(out, input.value, 0);
  }
  return out;
}

std::vector<HostKey> KeyDecoder::Flush() {
  std::vector<HostKey> out;
  if (escape_ == "\x1B") {
    Character(out, kEsc, 0);
  } else if (escape_.size() == 2) {
    Character(out, static_cast<uint8_t>(escape_[1]), kComboAlt);  // Alt+[ or Alt+O
  }
  escape_.clear();
  return out;
}

}  // namespace pc::console
