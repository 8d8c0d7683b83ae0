// COMMAND's built-in commands: one row each in one table, which the prompt
// looks a command word up in, checks the parameters against, and which is
// the one place a listing of the commands comes from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/programs/command/command_context.h"

namespace pc::programs::command {

// A command's parameters: the text after its name as typed, and that text
// split into words and switch letters as the command's rule says.
struct Parameters {
  std::string text;
  std::vector<std::string> args;
  std::string switches;  // the letters, upper case
};

inline constexpr size_t kAnyCount = static_cast<size_t>(-1);

// How many words a command takes and which switches. Without `switches`
// a word starting with '/' is a plain word; with them it is a switch and
// any other is an "Invalid switch". A command whose words mean more than
// a count (SET, ATTRIB, MODE) takes any count and reads them itself.
// A command whose words are paths has each path's drive checked first: a
// drive that does not exist is "Invalid drive specification", as DOS's
// shell says it, before the command looks for anything on it.
enum class Words { Plain, Paths };

struct ParameterRule {
  size_t least = 0;
  size_t most = kAnyCount;
  const char* switches = nullptr;
  Words words = Words::Plain;
};

using Handler = void (*)(CommandContext& c, const Parameters& p);

struct CommandRow {
  const char* name;
  Handler handler;
  ParameterRule rule;
  const char* help;  // one line, for a listing
};

std::span<const CommandRow> CommandTable();

// The one check of a command's parameters against its rule. False, with
// the reason shown, when they do not fit.
bool CheckParameters(CommandContext& c, const ParameterRule& rule, const std::string& text,
                     Parameters* out);

// The handlers, by family.
// Files: command_files.cpp
void Type(CommandContext& c, const Parameters& p);
void Copy(CommandContext& c, const Parameters& p);
void Del(CommandContext& c, const Parameters& p);
void Ren(CommandContext& c, const Parameters& p);
void Attrib(CommandContext& c, const Parameters& p);
// Directories: command_directories.cpp
void Dir(CommandContext& c, const Parameters& p);
void ChangeDir(CommandContext& c, const Parameters& p);
void MakeDir(CommandContext& c, const Parameters& p);
void RemoveDir(CommandContext& c, const Parameters& p);
void Vol(CommandContext& c, const Parameters& p);
// Environment: command_environment.cpp
void Set(CommandContext& c, const Parameters& p);
void Path(CommandContext& c, const Parameters& p);
// Batch files: command_batch.cpp
void Call(CommandContext& c, const Parameters& p);
void For(CommandContext& c, const Parameters& p);
void Goto(CommandContext& c, const Parameters& p);
void If(CommandContext& c, const Parameters& p);
void Pause(CommandContext& c, const Parameters& p);
void Shift(CommandContext& c, const Parameters& p);
// Clock: command_clock.cpp
void Date(CommandContext& c, const Parameters& p);
void Time(CommandContext& c, const Parameters& p);
// System: command_system.cpp
void Rem(CommandContext& c, const Parameters& p);
void Echo(CommandContext& c, const Parameters& p);
void Exit(CommandContext& c, const Parameters& p);
void Cls(CommandContext& c, const Parameters& p);
void Ver(CommandContext& c, const Parameters& p);
void Mode(CommandContext& c, const Parameters& p);
void Mem(CommandContext& c, const Parameters& p);

}  // namespace pc::programs::command
