#include "pc/programs/command/command_table.h"

#include <cctype>

namespace pc::programs::command {

namespace {

constexpr ParameterRule kAny{};
constexpr ParameterRule kOneWord{1, 1};

constexpr CommandRow kCommands[] = {
    {"ATTRIB", Attrib, kAny, "Shows or changes file attributes (+R -R +H -H +S -S +A -A)"},
    {"CALL", Call, kAny, "Runs a batch file from another and comes back"},
    {"CD", ChangeDir, kAny, "Shows or changes the current directory"},
    {"CHDIR", ChangeDir, kAny, "Shows or changes the current directory"},
    {"CLS", Cls, kAny, "Clears the screen"},
    {"COPY", Copy, {1, 2, "ABVY"}, "Copies files, or CON to a file until Ctrl+Z"},
    {"DATE", Date, kAny, "Shows or sets the date"},
    {"DEL", Del, {1, 1, "P"}, "Deletes files"},
    {"DIR",
     Dir,
     {0, 1, "AWP"},
     "Lists the files in a directory (/A all, /W wide, /P a screen at a time)"},
    {"ECHO", Echo, kAny, "Shows a message, or turns the prompt ON or OFF"},
    {"ERASE", Del, {1, 1, "P"}, "Deletes files"},
    {"EXIT", Exit, kAny, "Ends this command prompt"},
    {"FOR", For, kAny, "FOR %V IN (set) DO command: the command for each name"},
    {"GOTO", Goto, kAny, "Goes on at a :label of the batch file"},
    {"IF", If, kAny, "IF [NOT] EXIST file, ERRORLEVEL n or a==b, then a command"},
    {"MD", MakeDir, kOneWord, "Makes a directory"},
    {"MEM", Mem, kAny, "Lists the memory blocks and their owners"},
    {"MKDIR", MakeDir, kOneWord, "Makes a directory"},
    {"MODE", Mode, kAny, "Shows the screen size or sets 25, 43 or 50 rows"},
    {"RD", RemoveDir, kOneWord, "Removes an empty directory"},
    {"RMDIR", RemoveDir, kOneWord, "Removes an empty directory"},
    {"PAUSE", Pause, kAny, "Waits for a key"},
    {"PATH", Path, kAny, "Shows or sets where programs are looked for"},
    {"REM", Rem, kAny, "A remark: does nothing"},
    {"REN", Ren, {2, 2}, "Renames files"},
    {"RENAME", Ren, {2, 2}, "Renames files"},
    {"SET", Set, kAny, "Shows, sets or removes environment variables"},
    {"SHIFT", Shift, kAny, "Moves the batch file's parameters down one: %1 becomes %0"},
    {"TIME", Time, kAny, "Shows or sets the time"},
    {"TYPE", Type, {1, kAnyCount}, "Shows text files"},
    {"VER", Ver, kAny, "Shows the DOS version"},
    {"VOL", Vol, {0, 1}, "Shows a drive's volume label"},
};

// Says what is wrong with a command's parameters: it needs at least `least`
// and takes at most `most`. False when something was said.
bool CountFits(CommandContext& c, const std::vector<std::string>& args, size_t least, size_t most) {
  if (args.size() < least) {
    c.Line("Required parameter missing");
    return false;
  }
  if (args.size() > most) {
    c.Line("Too many parameters - " + args[most]);
    return false;
  }
  return true;
}

}  // namespace

std::span<const CommandRow> CommandTable() {
  return kCommands;
}

bool CheckParameters(CommandContext& c, const ParameterRule& rule, const std::string& text,
                     Parameters* out) {
  out->text = text;
  out->args.clear();
  out->switches.clear();
  if (rule.switches == nullptr) {
    out->args = SplitArgs(text);
    return CountFits(c, out->args, rule.least, rule.most);
  }
  std::string_view allowed = rule.switches;
  std::string bad;
  for (const auto& a : SplitArgs(text)) {
    if (a.starts_with("/")) {
      char letter =
          a.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(a[1]))) : ' ';
      if (a.size() != 2 || allowed.find(letter) == std::string_view::npos) {
        if (bad.empty()) bad = a;
      } else {
        out->switches.push_back(letter);
      }
    } else {
      out->args.push_back(a);
    }
  }
  if (!bad.empty()) {
    c.Line("Invalid switch - " + bad);
    return false;
  }
  return CountFits(c, out->args, rule.least, rule.most);
}

}  // namespace pc::programs::command
