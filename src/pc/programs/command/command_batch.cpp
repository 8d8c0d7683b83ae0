// The batch commands: CALL, FOR, GOTO, IF, PAUSE, SHIFT. They work at the
// prompt too, where GOTO and SHIFT have nothing to act on.
#include <cctype>

#include "pc/programs/command/batch.h"
#include "pc/programs/command/command_table.h"

namespace pc::programs::command {

namespace {

bool Blank(char ch) {
  return static_cast<unsigned char>(ch) <= ' ';
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && Blank(text[0])) text.remove_prefix(1);
}

// The next blank-separated word, taken off `text`.
std::string_view NextWord(std::string_view& text) {
  SkipBlanks(text);
  size_t end = 0;
  while (end < text.size() && !Blank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// Takes `keyword` (any case) off the front of `text`, blanks before it.
bool TakeKeyword(std::string_view& text, std::string_view keyword) {
  SkipBlanks(text);
  if (text.size() < keyword.size() || ToUpper(text.substr(0, keyword.size())) != keyword) {
    return false;
  }
  text.remove_prefix(keyword.size());
  return true;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// The names a FOR set's item stands for: the files it matches when it has
// wildcards (with the directory as given), otherwise itself.
std::vector<std::string> ForItems(CommandContext& c, const std::string& item) {
  if (!HasWildcards(item)) return {item};
  std::vector<std::string> names;
  for (const auto& f : c.FindAll(item, 0)) names.push_back(DirPart(item) + f.name);
  return names;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

void Call(CommandContext& c, const Parameters& p) {
  if (!Trim(p.text).empty()) c.RunLine(p.text, /*call=*/true);
}

void Goto(CommandContext& c, const Parameters& p) {
  if (InBatch(c)) GotoLabel(c, p.text);
}

void Shift(CommandContext& c, const Parameters&) {
  if (InBatch(c)) ShiftParameters(c);
}

void Pause(CommandContext& c, const Parameters&) {
  c.Out("Press any key to continue . . .");
  // After Ctrl-C DOS has ended the line with "^C" already.
  if (c.WaitKey()) c.Out("\r\n");
}

// IF [NOT] EXIST name command, IF [NOT] ERRORLEVEL n command,
// IF [NOT] text1==text2 command.
void If(CommandContext& c, const Parameters& p) {
  std::string_view rest = p.text;
  bool negate = TakeKeyword(rest, "NOT") && !rest.empty() && Blank(rest[0]);
  if (!negate) rest = p.text;
  std::string_view from = rest;
  std::string word = ToUpper(NextWord(rest));
  bool holds = false;
  if (word == "EXIST") {
    std::string name(NextWord(rest));
    if (name.empty()) return c.Line("Syntax error");
    holds = !c.FindAll(name, 0).empty();
  } else if (word == "ERRORLEVEL") {
    std::string_view n = NextWord(rest);
    if (!AllDigits(n) || n.size() > 5) return c.Line("Syntax error");
    holds = c.D().errorLevel >= std::stoul(std::string(n));
  } else {
    size_t eq = from.find("==");
    if (eq == std::string_view::npos) return c.Line("Syntax error");
    std::string left = Trim(from.substr(0, eq));
    rest = from.substr(eq + 2);
    std::string_view right = NextWord(rest);
    if (left.empty() || right.empty()) return c.Line("Syntax error");
    holds = left == right;
  }
  SkipBlanks(rest);
  if (rest.empty()) return c.Line("Syntax error");
  if (holds != negate) c.RunLine(std::string(rest));
}

// FOR %V IN (set) DO command: the command once for each name of the set,
// %V replaced by it. In a batch file the variable is written %%V.
void For(CommandContext& c, const Parameters& p) {
  std::string_view rest = p.text;
  std::string_view variable = NextWord(rest);
  if (variable.size() != 2 || variable[0] != '%' || !TakeKeyword(rest, "IN")) {
    return c.Line("Syntax error");
  }
  SkipBlanks(rest);
  size_t close = rest.find(')');
  if (rest.empty() || rest[0] != '(' || close == std::string_view::npos) {
    return c.Line("Syntax error");
  }
  std::vector<std::string> set = SplitArgs(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  if (!TakeKeyword(rest, "DO")) return c.Line("Syntax error");
  SkipBlanks(rest);
  if (rest.empty()) return c.Line("Syntax error");
  if (c.D().inFor) return c.Line("FOR cannot be nested");
  std::string command(rest);
  c.D().inFor = 1;
  for (const auto& item : set) {
    for (const auto& name : ForItems(c, item)) {
      if (c.Stopped()) break;
      c.RunLine(ReplaceAll(command, variable, name));
    }
  }
  c.D().inFor = 0;
}

}  // namespace pc::programs::command
