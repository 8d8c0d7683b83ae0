#include "startup/command_line.h"

#include <charconv>

#include "base/hotkey.h"
#include "base/settings.h"

namespace ringpick {

namespace {

constexpr std::string_view kInvalidWait =
    "Invalid /Wxx variable - xx must be a number between 10 and 60.  E.g., /W30";

constexpr std::string_view kSyntaxHelp[] = {
    "Syntax: RINGPICK [/x] [/Kkey] [/ACxxx] [/PFAx..x] [/PFBx..x] [/PFCx..x]",
    "                 [/Wxx] [/NOHELP] [/QUIET] [/U]",
    "",
    "Parameter    Example       Result",
    "---------    -------       ------",
    "/x           /2            Select serial port where modem is connected",
    "/Kkey        /Kaltd        Define hotkey to popup RingPick",
    "/ACxxx       /AC202        Define default area code to use with 1- prefix",
    "/PF?x..x     /PFA0927      Define one of 3 prefixes, replace ? with A, B or C",
    "/Wxx         /W30          Define wait period in seconds for automatic exit",
    "/NOHELP      /NOHELP       Do not display help prompts",
    "/QUIET       /QUIET        Do not use audio prompt signals during operation",
    "/U           /U            Uninstall RingPick from memory",
    "",
};

// A whole number as the wait option takes it: an optional sign, then decimal
// digits (leading zeros allowed), nothing else.
bool ParseWholeNumber(std::string_view text, long& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string NormaliseParameter(std::string_view parameter) {
  std::string t(parameter);
  if (!t.empty() && (t[0] == '/' || t[0] == '-' || t[0] == '\\')) t.erase(0, 1);
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return t;
}

void ParseCommandLine(Context& ctx, StartupServices& services) {
  DialerSettings& s = ctx.data().settings;
  SetDefaultSettings(s);
  if (ctx.runtime.ParamCount() == 0) return;

  bool recognised = false;
  for (int i = 1;; ++i) {
    std::string t = NormaliseParameter(ctx.runtime.ParamStr(i));
    if (!t.empty()) {
      // First-character rules: at most one applies.
      const char first = t[0];
      if (first == 'U') {
        services.RemoveResidentCopy();
      } else if (first == 'K') {
        t.erase(0, 1);
        s.hotkey = ParseHotkey(t);
        recognised = true;
      } else if (first == 'W') {
        t.erase(0, 1);
        long seconds = 0;
        if (!ParseWholeNumber(t, seconds) || seconds < 10 || seconds > 60) {
          AbortStartup(ctx, kInvalidWait);
        }
        s.waitPeriod = static_cast<int32_t>(seconds);
        s.waitSeconds = static_cast<uint8_t>(seconds);
        recognised = true;
      } else if (first >= '1' && first <= '4') {
        s.portOverride = static_cast<uint8_t>(first - '0');
        recognised = true;
      }

      // Word rules, on what the first-character rule left; the first that
      // holds applies.
      std::string_view w = t;
      if (w.starts_with("AC")) {
        s.areaCode = w.substr(2);
      } else if (w.starts_with("PF") && w.size() >= 3 && w[2] >= 'A' && w[2] <= 'C') {
        pc::ShortString<10>* prefixes[] = {&s.prefixA, &s.prefixB, &s.prefixC};
        *prefixes[w[2] - 'A'] = w.substr(3);
        recognised = true;
      } else if (w.starts_with("PF")) {
        // Another letter names no prefix: ignored without a word.
      } else if (w == "NOHELP") {
        // The stored switch too, so that the installed copy keeps it; a
        // configuration file read later still wins, as for every field.
        s.showHelp = 0;
        s.helpPromptsOn = 0;
      } else if (w == "QUIET") {
        s.quiet = 1;
        s.audioSignalsOn = 0;
      } else if (w == "H" || w == "?") {
        ShowSyntaxHelp(ctx);
      } else if (w == "@DEBUG") {
        ShowDebugReport(ctx, services);
      } else if (!recognised) {
        ctx.runtime.WriteLine("Parameter " + t + " has no meaning");
        ctx.screen.PauseMs(2000);
      }
    }
    if (t.empty()) return;
  }
}

void ShowSyntaxHelp(Context& ctx) {
  for (std::string_view line : kSyntaxHelp) ctx.runtime.WriteLine(line);
  ctx.runtime.Halt(0);
}

void ShowDebugReport(Context& ctx, StartupServices& services) {
  pc::Runtime& rt = ctx.runtime;
  const DialerSettings& s = ctx.data().settings;
  uint32_t residentBytes = (uint32_t{services.UsedParagraphs()} + kResidentReserveParas) * 16;
  rt.WriteLine("Bytes of memory available = " + std::to_string(rt.MemAvail()));
  rt.WriteLine("Maximum bytes available = " + std::to_string(rt.MaxAvail()));
  rt.WriteLine("Bytes used by RingPick = " + std::to_string(residentBytes));
  rt.WriteLine("Serial port in use: " + std::to_string(s.portOverride));
  rt.WriteLine("Hotkey code = " + std::to_string(uint16_t{s.hotkey}));
  rt.Halt(0);
}

void AbortStartup(Context& ctx, std::string_view reason) {
  ctx.runtime.WriteLine("RingPick installation aborted!");
  ctx.runtime.WriteLine(reason);
  ctx.runtime.Halt(0);
}

}  // namespace ringpick
