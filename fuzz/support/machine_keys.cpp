#include "support/machine_keys.h"

#include <algorithm>
#include <iterator>

#include "cfgtool/config_editor.h"
#include "console/script.h"
#include "support/machine_run.h"

namespace ringpick::fuzz {

namespace {

// The keys of the pop-up, its fields and the DOS prompt; "hotkey" stands for
// the default hotkey.
constexpr std::string_view kKeys[] = {
    "enter",   "esc",     "up",         "down",    "left",    "right",     "home",    "end",
    "pgup",    "pgdn",    "ins",        "del",     "tab",     "backspace", "space",   "f1",
    "f2",      "f3",      "f4",         "f5",      "f10",     "alt+1",     "alt+2",   "alt+3",
    "alt+x",   "ctrl+c",  "ctrl+alt+d", "ctrl+z",  "0",       "1",         "2",       "3",
    "4",       "5",       "6",          "7",       "8",       "9",         "-",       "(",
    ")",       "a",       "b",          "m",       "n",       "y",         "z",       ".",
    "\\",      ":",       "*",          "?",       "~",       "shift+r",   "shift+p", "shift+d",
    "shift+i", "shift+c", "shift+t",    "shift+x", "shift+e", "/",         "alt+d",
};

}  // namespace

std::string KeyLines(std::string_view bytes, size_t maxKeys) {
  std::string lines;
  size_t count = 0;
  for (unsigned char b : bytes.substr(0, maxKeys)) {
    if (count % 8 == 0) lines += count == 0 ? "key" : "\nwait 300\nkey";
    lines += ' ';
    lines += kKeys[b % std::size(kKeys)];
    ++count;
  }
  if (count > 0) lines += "\nwait 500\n";
  return lines;
}

std::string SessionScript(const Session& session) {
  std::string script = "until \"C:\\\\>\" 20000\n";
  if (!session.promptLine.empty()) script += TypeLine(session.promptLine, true) + "wait 1000\n";
  script += TypeLine(std::string("RINGPICK ") + std::string(session.options), true);
  script += "wait 1500\n";
  if (!session.hotkey.empty()) script += "key " + session.hotkey + "\nwait 500\n";
  script += KeyLines(session.keys, session.maxKeys);
  script += "key esc esc\nwait 300\n";
  script += TypeLine("RINGPICK /U", true);
  return script + "wait 1000\n";
}

std::string HotkeyCombo(uint16_t code) {
  std::string text = cfg::HotkeyText(code);
  std::replace(text.begin(), text.end(), '-', '+');
  for (std::string_view from : {"leftshift+", "rightshift+"}) {
    if (size_t at = text.find(from); at != std::string::npos) {
      text.replace(at, from.size(), from[0] == 'l' ? "lshift+" : "rshift+");
    }
  }
  std::string error;
  return pc::console::ParseKeyCombo(text, &error) ? text : "ctrl+alt+d";
}

}  // namespace ringpick::fuzz
