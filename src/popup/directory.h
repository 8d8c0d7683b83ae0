// The phone directory: a plain text file of CR LF lines, each an upper-case
// entry name, " ~ " and a number, RPICK.DIR by default. From the number field
// F2 saves the number under a name and F3 finds one by a name or part of a
// name. The program only ever appends to the file; users may also write and
// edit it by hand, so reading is lenient.
#pragma once

#include <string_view>

#include "base/context.h"
#include "pc/runtime/short_string.h"
#include "screen/screen_services.h"

namespace ringpick {

inline constexpr std::string_view kDefaultDirectoryName = "RPICK.DIR";
inline constexpr std::string_view kEntrySeparator = " ~ ";

// The save flow: asks, takes a file name and an entry name, appends the line.
// Returns with the windows removed.
void SaveToDirectory(Context& ctx, const pc::String255& number);
// The find flow: the chosen number (with a prefix when one was chosen), or
// an empty text.
void FindInDirectory(Context& ctx, pc::String255& number);
// Whether a file (read-only, hidden and system ones included, directories
// not) of that name exists.
bool FileIsPresent(Context& ctx, std::string_view fileName);

// A directory line as read back: the name part is what stands before the
// first "~", the number part what follows the one character after it.
struct DirectoryEntry {
  pc::String255 name;
  pc::String255 number;
};
DirectoryEntry SplitEntryLine(std::string_view line);

}  // namespace ringpick
