// The clock commands: DATE and TIME show the PC's clock (DOS 2Ah, 2Ch) and
// set it (2Bh, 2Dh), from their parameter or asked for as DOS asks; what DOS
// refuses is "Invalid date" or "Invalid time" and the question again.
#include <cctype>
#include <cstdio>
#include <optional>

#include "pc/programs/command/command_table.h"

namespace pc::programs::command {

namespace {

// Numbers separated by any of `separators`, at most `most` of them, each
// of at most `digits` digits. Empty when the text is not of that form.
std::vector<int> Numbers(std::string_view text, std::string_view separators, size_t most,
                         size_t digits) {
  std::vector<int> out;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
           i - start < digits) {
      n = n * 10 + (text[i++] - '0');
    }
    if (i == start || out.size() == most) return {};
    out.push_back(n);
    if (i == text.size()) return out;
    if (separators.find(text[i]) == std::string_view::npos) return {};
    ++i;
  }
}

// Puts the registers through a DOS clock call: AL comes back 0 when it was
// taken.
bool ClockCall(CommandContext& c, uint8_t function, uint16_t cx, uint16_t dx) {
  Regs saved = c.cpu().r;
  c.cpu().r.ax = static_cast<uint16_t>(function << 8);
  c.cpu().r.cx = cx;
  c.cpu().r.dx = dx;
  c.cpu().Int(0x21);
  bool taken = c.cpu().r.AL() == 0;
  c.cpu().r = saved;
  return taken;
}

// mm-dd-yy or mm-dd-yyyy ('/' and '.' serve too); a two-digit year below
// 80 is in the 2000s.
bool SetDate(CommandContext& c, std::string_view text) {
  std::vector<int> n = Numbers(Trim(text), "-/.", 3, 4);
  if (n.size() != 3 || n[0] > 12 || n[1] > 31) return false;
  int year = n[2] < 80 ? 2000 + n[2] : n[2] < 100 ? 1900 + n[2] : n[2];
  return ClockCall(c, 0x2B, static_cast<uint16_t>(year),
                   static_cast<uint16_t>((n[0] << 8) | (n[1] & 0xFF)));
}

// hh[:mm[:ss[.cc]]] with an optional a or p (am, pm) for a 12-hour time.
bool SetTime(CommandContext& c, std::string_view text) {
  std::string t = ToUpper(Trim(text));
  std::optional<bool> pm;
  if (t.ends_with("AM") || t.ends_with("PM")) t.pop_back();
  if (t.ends_with("A") || t.ends_with("P")) {
    pm = t.back() == 'P';
    t.pop_back();
  }
  std::vector<int> n = Numbers(Trim(t), ":.", 4, 2);
  if (n.empty()) return false;
  n.resize(4, 0);
  if (pm) {
    if (n[0] < 1 || n[0] > 12) return false;
    n[0] = n[0] % 12 + (*pm ? 12 : 0);
  }
  if (n[0] > 23) return false;  // DOS takes any byte; a clock does not
  return ClockCall(c, 0x2D, static_cast<uint16_t>((n[0] << 8) | n[1]),
                   static_cast<uint16_t>((n[2] << 8) | n[3]));
}

// Shows `current`, then sets from the parameter or asks until DOS takes
// what is typed or the answer is empty.
void ShowAndSet(CommandContext& c, const Parameters& p, const std::string& current,
                const char* question, const char* invalid,
                bool (*set)(CommandContext&, std::string_view)) {
  std::string given = Trim(p.text);
  if (!given.empty()) {
    if (set(c, given)) return;
    c.Line(invalid);
  } else {
    c.Line(current);
  }
  while (!c.Stopped()) {
    c.Out(question);
    std::string answer = c.ReadInput();
    if (c.Stopped() || Trim(answer).empty() || set(c, answer)) return;
    c.Line(invalid);
  }
}

}  // namespace

void Date(CommandContext& c, const Parameters& p) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  Regs saved = c.cpu().r;
  c.cpu().r.ax = 0x2A00;
  c.cpu().Int(0x21);
  Regs r = c.cpu().r;
  c.cpu().r = saved;
  char current[48];
  std::snprintf(current, sizeof current, "Current date is %s %02u-%02u-%04u", kDays[r.AL() % 7],
                r.DH(), r.DL(), r.cx);
  ShowAndSet(c, p, current, "Enter new date (mm-dd-yy): ", "Invalid date", SetDate);
}

void Time(CommandContext& c, const Parameters& p) {
  Regs saved = c.cpu().r;
  c.cpu().r.ax = 0x2C00;
  c.cpu().Int(0x21);
  Regs r = c.cpu().r;
  c.cpu().r = saved;
  unsigned hour = r.CH();
  char current[48];
  std::snprintf(current, sizeof current, "Current time is %2u:%02u:%02u.%02u%c",
                hour % 12 == 0 ? 12 : hour % 12, r.CL(), r.DH(), r.DL(), hour < 12 ? 'a' : 'p');
  ShowAndSet(c, p, current, "Enter new time: ", "Invalid time", SetTime);
}

}  // namespace pc::programs::command
