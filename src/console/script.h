// The headless script language of ringpick-pc: one command a line.
//
//   type TEXT             the rest of the line after one blank, as key strokes
//   key K...              key combos: [ctrl+][alt+][lshift+|rshift+|shift+]NAME
//   wait MS               let MS virtual milliseconds pass
//   until "TEXT" [MS]     let time pass until the screen shows TEXT (at most MS,
//                         default 30000)
//   expect "TEXT"         a row of the screen contains TEXT
//   expect-row ROW "TEXT" row ROW contains TEXT
//   absent "TEXT"         no row contains TEXT
//   screen                print the screen
//   attr ROW COL N        print N attribute bytes from ROW, COL
//   screenshot FILE.png   write the screen as the web face draws it
//   quit                  stop the machine; the script's result stands
//
// Texts of type and quoted TEXTs take the escapes \r (Enter), \e (Esc), \t,
// \\ and \xHH; a quoted TEXT also \" for a quote. An unquoted TEXT is one word,
// taken literally. Other characters are UTF-8 and stand for the code page 437
// byte that shows them, so "═" in a script matches CDh on the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine/scheduler.h"

namespace pc::console {

// Modifier bits of a key combo, as the BIOS shift flags lay them out.
enum KeyModifierBits : uint8_t {
  kComboRightShift = 1,
  kComboLeftShift = 2,
  kComboCtrl = 4,
  kComboAlt = 8,
};

struct KeyCombo {
  // A named key ("f1", "pgdn", "enter") or a single character ("a", "!").
  std::string name;
  uint8_t modifiers = 0;
  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

enum class StepKind {
  Type,
  Key,
  Wait,
  Until,
  Expect,
  ExpectRow,
  Absent,
  Screen,
  Attr,
  Screenshot,
  Quit
};

struct ScriptStep {
  int line = 0;        // from 1
  std::string source;  // the line as written, for failure reports
  StepKind kind = StepKind::Quit;
  std::string text;  // code page 437 bytes: what to type or to look for; screenshot's file
  std::vector<KeyCombo> keys;
  Micros timeoutUs = 0;  // wait's duration, until's limit
  int row = 0;           // from 1
  int column = 0;        // from 1
  int count = 0;
  std::vector<uint8_t> scanCodes;  // filled in by ResolveKeys
  // Where each stroke's codes end in scanCodes; a stroke puts at most one
  // key in the BIOS keyboard buffer.
  std::vector<size_t> strokeEnds;
};

struct ParsedScript {
  std::vector<ScriptStep> steps;
  int errorLine = 0;  // 0 when the script was good
  std::string error;
  bool ok() const { return error.empty(); }
};

ParsedScript ParseScript(std::string_view text);

enum class Escapes { None, Typed, Quoted };  // Quoted adds \" to the escapes of type
// Decodes a TEXT into code page 437 bytes.
std::optional<std::string> DecodeText(std::string_view text, Escapes escapes, std::string* error);

// One combo's text ("ctrl+alt+d"), or an error.
std::optional<KeyCombo> ParseKeyCombo(std::string_view text, std::string* error);

// Turns key combos and typed characters into make/break scan code sequences.
class KeyResolver {
 public:
  virtual ~KeyResolver() = default;
  virtual std::optional<std::vector<uint8_t>> Combo(const KeyCombo& combo) const = 0;
  virtual std::optional<std::vector<uint8_t>> Char(uint8_t c) const = 0;
};

// Fills in every step's scan codes; false (with the script's error set) when a
// key or a character has none.
bool ResolveKeys(ParsedScript& script, const KeyResolver& keys);

}  // namespace pc::console
