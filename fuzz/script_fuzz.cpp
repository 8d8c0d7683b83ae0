// The headless script language: any text parses to steps or to one error on
// a line of the script; every key combo of a good script is written back as
// a combo text that parses to the same combo, and resolving the keys gives
// make and break codes or an error, never a half-filled step.
#include <string>

#include "console/pc_host.h"
#include "console/script.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;
namespace console = pc::console;

namespace {

std::string ComboText(const console::KeyCombo& combo) {
  std::string text;
  if (combo.modifiers & console::kComboCtrl) text += "ctrl+";
  if (combo.modifiers & console::kComboAlt) text += "alt+";
  if (combo.modifiers & console::kComboLeftShift) text += "lshift+";
  if (combo.modifiers & console::kComboRightShift) text += "rshift+";
  return text + combo.name;
}

std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += "\\x";
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;

  console::ParsedScript script = console::ParseScript(text);
  if (!script.ok()) {
    Check(script.errorLine >= 1 && script.errorLine <= lines);
  } else {
    int last = 0;
    for (const console::ScriptStep& step : script.steps) {
      Check(step.line > last && step.line <= lines);
      last = step.line;
      for (const console::KeyCombo& combo : step.keys) {
        std::string error;
        auto back = console::ParseKeyCombo(ComboText(combo), &error);
        Check(back && *back == combo);
      }
    }
    if (console::ResolveKeys(script, console::PcKeyResolver{})) {
      for (const console::ScriptStep& step : script.steps) {
        if (step.kind == console::StepKind::Key) Check(!step.scanCodes.empty());
        if (step.kind == console::StepKind::Type && !step.text.empty()) {
          Check(!step.scanCodes.empty());
        }
      }
    } else {
      Check(!script.error.empty() && script.errorLine >= 1);
    }
  }

  // Any bytes written as \xHH escapes come back as the same bytes.
  const std::string_view bytes = text.substr(0, 64);
  std::string error;
  for (console::Escapes escapes : {console::Escapes::Typed, console::Escapes::Quoted}) {
    auto decoded = console::DecodeText(Escaped(bytes), escapes, &error);
    Check(decoded && *decoded == bytes);
  }
  return 0;
}
