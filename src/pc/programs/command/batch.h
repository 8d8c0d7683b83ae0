// Batch files: the frames of the running ones, kept in the shell's data
// segment (so they outlast whatever program a line runs), their lines read
// one at a time from where the last one ended, as DOS reads them, and the
// substitution of %0-%9, %NAME% and %% in each line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/programs/command/command_context.h"

namespace pc::programs::command {

bool InBatch(CommandContext& c);
// Starts the batch file at `path` (full path) for the command `params`
// (its name first): on top of the running one for CALL, otherwise in its
// place. False, with the reason shown, when it cannot.
bool StartBatch(CommandContext& c, const std::string& path, const std::string& params, bool call);
// Ends the running batch file, or every one.
void EndBatch(CommandContext& c);
void EndAllBatches(CommandContext& c);

// The next line of the running batch file. False at its end, which ends
// that file (the one that called it goes on).
bool NextBatchLine(CommandContext& c, std::string* line);
// Goes on after the line ":label" of the running batch file. False, with
// the batch files ended, when there is none.
bool GotoLabel(CommandContext& c, std::string_view label);
// SHIFT: %1 becomes %0, and so on.
void ShiftParameters(CommandContext& c);

// The running batch file's parameters from %0 on, shifts applied.
std::vector<std::string> BatchParameters(CommandContext& c);
// A batch line with %0-%9, %NAME% (from `variable`) and %% replaced; a lone
// % goes, as in DOS.
std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& params,
                            const std::function<std::string(std::string_view)>& variable);

}  // namespace pc::programs::command
