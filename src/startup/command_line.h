// The command line of a RingPick start: options into DialerSettings, the
// syntax help, the @DEBUG report, and AbortStartup, the one way start-up
// ends with an error. Runs only in the started copy, in the foreground;
// everything it prints goes line by line to standard output.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "screen/screen_services.h"

namespace ringpick {

// What a command-line run needs from the rest of start-up; installation
// provides the real ones, tests their own.
class StartupServices {
 public:
  virtual ~StartupServices() = default;
  // /U: removes the resident copy, reports and ends the program.
  [[noreturn]] virtual void RemoveResidentCopy() = 0;
  // 16-byte paragraphs from the PSP through the heap's current top.
  virtual uint16_t UsedParagraphs() = 0;
};

// "/", "-" or "\" in front dropped, then a to z in upper case.
std::string NormaliseParameter(std::string_view parameter);

void ParseCommandLine(Context& ctx, StartupServices& services);
[[noreturn]] void ShowSyntaxHelp(Context& ctx);
[[noreturn]] void ShowDebugReport(Context& ctx, StartupServices& services);
[[noreturn]] void AbortStartup(Context& ctx, std::string_view reason);

// Installation keeps this many paragraphs above the heap's top.
inline constexpr uint16_t kResidentReserveParas = 500;

}  // namespace ringpick
