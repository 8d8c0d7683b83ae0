#include "pc/programs/command/command_table.h"

#include <algorithm>
#include <cctype>

namespace pc::programs::command {

namespace {

constexpr ParameterRule kAny{};
constexpr ParameterRule kAnyPaths{0, kAnyCount, nullptr, Words::Paths};
constexpr ParameterRule kOnePath{1, 1, nullptr, Words::Paths};

constexpr CommandRow kCommands[] = {
    {"ATTRIB", Attrib, kAnyPaths, "Shows or changes file attributes (+R -R +H -H +S -S +A -A)"},
    {"CALL", Call, kAny, "Runs a batch file from another and comes back"},
    {"CD", ChangeDir, kAnyPaths, "Shows or changes the current directory"},
    {"CHDIR", ChangeDir, kAnyPaths, "Shows or changes the current directory"},
    {"CLS", Cls, kAny, "Clears the screen"},
    {"COPY", Copy, {1, 2, "ABVY", Words::Paths}, "Copies files, or CON to a file until Ctrl+Z"},
    {"DATE", Date, kAny, "Shows or sets the date"},
    {"DEL", Del, {1, 1, "P", Words::Paths}, "Deletes files"},
    {"DIR",
     Dir,
     {0, 1, "AWP", Words::Paths},
     "Lists the files in a directory (/A all, /W wide, /P a screen at a time)"},
    {"ECHO", Echo, kAny, "Shows a message, or turns the prompt ON or OFF"},
    {"ERASE", Del, {1, 1, "P", Words::Paths}, "Deletes files"},
    {"EXIT", Exit, kAny, "Ends this command prompt"},
    {"FOR", For, kAny, "FOR %V IN (set) DO command: the command for each name"},
    {"GOTO", Goto, kAny, "Goes on at a :label of the batch file"},
    {"IF", If, kAny, "IF [NOT] EXIST file, ERRORLEVEL n or a==b, then a command"},
    {"MD", MakeDir, kOnePath, "Makes a directory"},
    {"MEM", Mem, kAny, "Lists the memory blocks and their owners"},
    {"MKDIR", MakeDir, kOnePath, "Makes a directory"},
    {"MODE", Mode, kAny, "Shows the screen size or sets 25, 43 or 50 rows"},
    {"RD", RemoveDir, kOnePath, "Removes an empty directory"},
    {"RMDIR", RemoveDir, kOnePath, "Removes an empty directory"},
    {"PAUSE", Pause, kAny, "Waits for a key"},
    {"PATH", Path, kAny, "Shows or sets where programs are looked for"},
    {"REM", Rem, kAny, "A remark: does nothing"},
    {"REN", Ren, {2, 2, nullptr, Words::Paths}, "Renames files"},
    {"RENAME", Ren, {2, 2, nullptr, Words::Paths}, "Renames files"},
    {"SET", Set, kAny, "Shows, sets or removes environment variables"},
    {"SHIFT", Shift, kAny, "Moves the batch file's parameters down one: %1 becomes %0"},
    {"TIME", Time, kAny, "Shows or sets the time"},
    {"TYPE", Type, {1, kAnyCount, nullptr, Words::Paths}, "Shows text files"},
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

// Words starting with '/' as switch letters among `allowed`, the rest as
// words. False, with the first bad switch named, when one is not allowed.
bool SplitSwitches(CommandContext& c, std::string_view allowed, const std::string& text,
                   Parameters* out) {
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
  return true;
}

// False, with DOS's message shown, when a path among `args` names a drive
// that does not exist; COPY's A+B names each part's drive.
bool DrivesExist(CommandContext& c, const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    for (size_t at = 0; at < arg.size();) {
      const size_t plus = std::min(arg.find('+', at), arg.size());
      std::string_view part = std::string_view(arg).substr(at, plus - at);
      at = plus + 1;
      if (part.size() < 2 || part[1] != ':' || !std::isalpha(static_cast<unsigned char>(part[0])))
        continue;
      const auto drive =
          static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(part[0])) - 'A' + 1);
      std::string dir;
      if (!c.rt().GetCurDir(drive, &dir).Ok()) {
        c.Line("Invalid drive specification");
        return false;
      }
    }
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
  } else if (!SplitSwitches(c, rule.switches, text, out)) {
    return false;
  }
  if (!CountFits(c, out->args, rule.least, rule.most)) return false;
  return rule.words == Words::Plain || DrivesExist(c, out->args);
}

}  // namespace pc::programs::command
