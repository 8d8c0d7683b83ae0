#include "console/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "console/cp437.h"
#include "pc/devices/scan_codes.h"

namespace pc::console {
namespace {

constexpr Micros kDefaultUntilMs = 30000;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Quoted(std::string_view s) {
  std::string out(1, '\'');
  out += s;
  out += '\'';
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The keyboard's own names, so that a script names every key it has.
bool IsNamedKey(std::string_view name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    return c > ' ' && c < 0x7F && !std::isupper(c);
  }
  return FindKey(name).has_value();
}

std::optional<int> Number(std::string_view word, int max) {
  int value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || ec != std::errc{} || end != word.data() + word.size() || value < 0 ||
      value > max) {
    return std::nullopt;
  }
  return value;
}

constexpr int kMaxMs = 100000000;  // about 28 hours of virtual time

// A count of virtual milliseconds for `what`; nothing, with `error` set,
// when the word is missing, not a count, or a count beyond kMaxMs.
std::optional<Micros> VirtualMs(std::optional<std::string_view> word, std::string_view what,
                                std::string_view notACount, std::string& error) {
  if (word) {
    if (auto value = Number(*word, kMaxMs)) return Micros(*value) * kMicrosPerMs;
    if (!word->empty() && std::all_of(word->begin(), word->end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      error = std::string(what) + ": " + std::string(*word) + " is too large (at most " +
              std::to_string(kMaxMs) + " virtual milliseconds)";
      return std::nullopt;
    }
  }
  error = notACount;
  return std::nullopt;
}

// Reads the arguments of one line: words and quoted texts, left to right.
class ArgReader {
 public:
  explicit ArgReader(std::string_view rest) : rest_(rest) {}

  bool AtEnd() {
    rest_ = TrimLeft(rest_);
    return rest_.empty();
  }

  std::optional<std::string_view> Word() {
    if (AtEnd()) return std::nullopt;
    size_t n = 0;
    while (n < rest_.size() && !IsBlank(rest_[n])) ++n;
    auto word = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return word;
  }

  // A quoted TEXT with escapes, or a single word taken as it stands.
  std::optional<std::string> Text(std::string* error) {
    if (AtEnd()) {
      *error = "a text is missing";
      return std::nullopt;
    }
    if (rest_.front() != '"') return DecodeText(*Word(), Escapes::None, error);
    size_t end = 1;
    while (end < rest_.size() && rest_[end] != '"') end += rest_[end] == '\\' ? 2 : 1;
    if (end >= rest_.size()) {
      *error = "a quoted text has no closing quote";
      return std::nullopt;
    }
    auto inner = rest_.substr(1, end - 1);
    rest_.remove_prefix(end + 1);
    if (!rest_.empty() && !IsBlank(rest_.front())) {
      *error = "a blank must follow the closing quote";
      return std::nullopt;
    }
    auto text = DecodeText(inner, Escapes::Quoted, error);
    if (text && text->empty()) {
      *error = "the text is empty";
      return std::nullopt;
    }
    return text;
  }

 private:
  std::string_view rest_;
};

std::string ParseLine(std::string_view line, ScriptStep& step) {
  std::string_view body = TrimLeft(line);
  size_t n = 0;
  while (n < body.size() && !IsBlank(body[n])) ++n;
  const std::string command = Lower(body.substr(0, n));
  std::string_view rest = body.substr(n);
  std::string error;

  if (command == "type") {
    step.kind = StepKind::Type;
    // The rest of the line after exactly one blank, trailing blanks included.
    if (rest.size() < 2) return "type needs a text after one blank";
    auto text = DecodeText(rest.substr(1), Escapes::Typed, &error);
    if (!text) return error;
    step.text = std::move(*text);
    return {};
  }

  ArgReader args(rest);
  if (command == "key") {
    step.kind = StepKind::Key;
    while (auto word = args.Word()) {
      auto combo = ParseKeyCombo(*word, &error);
      if (!combo) return error;
      step.keys.push_back(std::move(*combo));
    }
    if (step.keys.empty()) return "key needs at least one key";
  } else if (command == "wait") {
    step.kind = StepKind::Wait;
    auto us = VirtualMs(args.Word(), "wait", "wait needs virtual milliseconds", error);
    if (!us) return error;
    step.timeoutUs = *us;
  } else if (command == "until" || command == "expect" || command == "absent") {
    step.kind = command == "until"    ? StepKind::Until
                : command == "expect" ? StepKind::Expect
                                      : StepKind::Absent;
    auto text = args.Text(&error);
    if (!text) return command + ": " + error;
    step.text = std::move(*text);
    if (step.kind == StepKind::Until) {
      step.timeoutUs = kDefaultUntilMs * kMicrosPerMs;
      if (auto ms = args.Word()) {
        auto us = VirtualMs(ms, "until", "until: the limit must be virtual milliseconds", error);
        if (!us) return error;
        step.timeoutUs = *us;
      }
    }
  } else if (command == "expect-row") {
    step.kind = StepKind::ExpectRow;
    auto row = args.Word();
    auto value = row ? Number(*row, 255) : std::nullopt;
    if (!value || *value < 1) return "expect-row needs a row number from 1";
    step.row = *value;
    auto text = args.Text(&error);
    if (!text) return "expect-row: " + error;
    step.text = std::move(*text);
  } else if (command == "attr") {
    step.kind = StepKind::Attr;
    int* fields[] = {&step.row, &step.column, &step.count};
    for (int* field : fields) {
      auto word = args.Word();
      auto value = word ? Number(*word, 65535) : std::nullopt;
      if (!value || *value < 1) return "attr needs ROW COL N, each from 1";
      *field = *value;
    }
  } else if (command == "screenshot") {
    step.kind = StepKind::Screenshot;
    auto file = args.Word();
    if (!file || !file->ends_with(".png")) return "screenshot needs a file name ending in .png";
    step.text = std::string(*file);
  } else if (command == "screen") {
    step.kind = StepKind::Screen;
  } else if (command == "quit") {
    step.kind = StepKind::Quit;
  } else {
    return "unknown command '" + std::string(body.substr(0, n)) + "'";
  }
  if (!args.AtEnd()) return command + ": unexpected '" + std::string(*args.Word()) + "'";
  return {};
}

}  // namespace

std::optional<std::string> DecodeText(std::string_view text, Escapes escapes, std::string* error) {
  std::string out;
  while (!text.empty()) {
    if (text.front() == '\\' && escapes != Escapes::None) {
      if (text.size() < 2) {
        *error = "a text ends in a lone backslash";
        return std::nullopt;
      }
      const char e = text[1];
      text.remove_prefix(2);
      if (e == 'r') {
        out += '\r';
      } else if (e == 'e') {
        out += '\x1B';
      } else if (e == 't') {
        out += '\t';
      } else if (e == '\\') {
        out += '\\';
      } else if (e == '"' && escapes == Escapes::Quoted) {
        out += '"';
      } else if (e == 'x') {
        uint8_t value = 0;
        auto [end, ec] =
            std::from_chars(text.data(), text.data() + std::min<size_t>(2, text.size()), value, 16);
        if (text.size() < 2 || ec != std::errc{} || end != text.data() + 2) {
          *error = "\\x needs two hex digits";
          return std::nullopt;
        }
        text.remove_prefix(2);
        out += static_cast<char>(value);
      } else {
        *error = std::string("unknown escape \\") + e;
        return std::nullopt;
      }
      continue;
    }
    const auto before = text;
    auto u = NextUtf8(text);
    auto byte = u ? UnicodeToCp437(*u) : std::nullopt;
    if (!byte) {
      *error = std::string(1, '\'') + std::string(before.substr(0, before.size() - text.size())) +
               "' has no code page 437 character (write it as \\xHH)";
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
  }
  return out;
}

std::optional<KeyCombo> ParseKeyCombo(std::string_view text, std::string* error) {
  KeyCombo combo;
  std::string_view rest = text;
  while (true) {
    auto plus = rest.find('+');
    // A lone or final "+" is the key itself ("ctrl++").
    if (plus == std::string_view::npos || plus == 0 || rest.size() == 1) break;
    const std::string mod = Lower(rest.substr(0, plus));
    if (mod == "ctrl") {
      combo.modifiers |= kComboCtrl;
    } else if (mod == "alt") {
      combo.modifiers |= kComboAlt;
    } else if (mod == "shift" || mod == "lshift") {
      combo.modifiers |= kComboLeftShift;
    } else if (mod == "rshift") {
      combo.modifiers |= kComboRightShift;
    } else {
      *error = Quoted(text) + ": unknown modifier " + Quoted(mod);
      return std::nullopt;
    }
    rest.remove_prefix(plus + 1);
  }
  combo.name = rest.size() == 1 ? std::string(rest) : Lower(rest);
  if (combo.name.size() == 1) {
    combo.name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(combo.name[0])));
  }
  if (!IsNamedKey(combo.name)) {
    *error = Quoted(text) + ": unknown key " + Quoted(rest);
    return std::nullopt;
  }
  return combo;
}

ParsedScript ParseScript(std::string_view text) {
  ParsedScript script;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view body = TrimLeft(line);
    if (body.empty() || body.front() == '#') continue;

    ScriptStep step;
    step.line = lineNumber;
    step.source = std::string(TrimRight(body));
    if (auto error = ParseLine(line, step); !error.empty()) {
      script.errorLine = lineNumber;
      script.error = std::move(error);
      script.steps.clear();
      return script;
    }
    script.steps.push_back(std::move(step));
  }
  return script;
}

bool ResolveKeys(ParsedScript& script, const KeyResolver& keys) {
  for (auto& step : script.steps) {
    std::optional<std::string> missing;
    if (step.kind == StepKind::Key) {
      for (const auto& combo : step.keys) {
        auto codes = keys.Combo(combo);
        if (!codes) {
          missing = "no key '" + combo.name + "' on the keyboard";
          break;
        }
        step.scanCodes.insert(step.scanCodes.end(), codes->begin(), codes->end());
        step.strokeEnds.push_back(step.scanCodes.size());
      }
    } else if (step.kind == StepKind::Type) {
      for (char c : step.text) {
        auto codes = keys.Char(static_cast<uint8_t>(c));
        if (!codes) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(c));
          missing = std::string("no key types ") + hex;
          break;
        }
        step.scanCodes.insert(step.scanCodes.end(), codes->begin(), codes->end());
        step.strokeEnds.push_back(step.scanCodes.size());
      }
    }
    if (missing) {
      script.errorLine = step.line;
      script.error = *missing;
      script.steps.clear();
      return false;
    }
  }
  return true;
}

}  // namespace pc::console
