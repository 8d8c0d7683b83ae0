// Redirection and pipes, the DOS way: a command line splits at '|' into the
// commands of a pipe, each with its own "<", ">" and ">>" files, and the
// shell moves standard input and output (handles 0 and 1) onto those files
// with DOS functions 45h and 46h around the command, so whatever writes to
// handle 1 or reads handle 0, built-in command or program, is redirected.
// A pipe passes through temporary files, as DOS did.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/programs/command/command_context.h"

namespace pc::programs::command {

// One command of a pipe and the files it names.
struct PipeStage {
  std::string command;  // the text with the redirections taken out
  std::string input;    // after "<", empty when none
  std::string output;   // after ">" or ">>", empty when none
  bool append = false;  // ">>"
};

// The commands of a line, in order. Empty, with `error` set ("Syntax
// error"), when a redirection names no file or a pipe has an empty side.
// Without quotes: a file name ends at a blank or at one of "<>|".
std::vector<PipeStage> SplitCommandLine(std::string_view line, std::string* error);

// True when the line has anything to redirect or pipe.
bool HasRedirection(std::string_view line);

// Handles 0 and 1 moved onto files and put back afterwards. Each move
// keeps a duplicate of the old handle (45h) and forces the file onto the
// standard one (46h). Errors are shown as DOS shows them.
class StandardHandles {
 public:
  explicit StandardHandles(CommandContext& c) : c_(c) {}
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  bool Input(const std::string& path);
  bool Output(const std::string& path, bool append);
  // Puts the handles back. Not in a destructor: it calls DOS, which must
  // not happen while the shell itself is being unwound.
  void Restore();

 private:
  bool Attach(uint16_t standard, uint16_t file);

  CommandContext& c_;
  int saved_[2] = {-1, -1};
};

// A new empty file for one side of a pipe, in TEMP when that names a
// directory, otherwise in the current one: its full path, empty (with the
// reason shown) when none could be made.
std::string CreatePipeFile(CommandContext& c);

}  // namespace pc::programs::command
