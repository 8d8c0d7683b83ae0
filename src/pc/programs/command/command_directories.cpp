// The directory commands: DIR, CD (CHDIR), MD (MKDIR), RD (RMDIR), VOL.
#include <cstdio>

#include "pc/programs/command/command_table.h"

namespace pc::programs::command {

namespace {

// The packed date holds the year since 1980 in bits 9-15, the month in 5-8 and the day in 0-4:
// 0x279F is 12-31-99. The remainder keeps two digits after 1999, so 2005 (25 + 80 = 105) shows 05.
std::string DateText(uint16_t date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%02u", (date >> 5) & 0x0F, date & 0x1F,
                ((date >> 9) + 80) % 100);
  return buf;
}

// Hours are in bits 11-15 and minutes in 5-10; the seconds are left out. 0x68A0 is 13:05 and shows
// as " 1:05p"; hour 0 shows as 12 with an 'a'.
std::string TimeText(uint16_t time) {
  unsigned hour = time >> 11, minute = (time >> 5) & 0x3F;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2u:%02u%c", hour % 12 == 0 ? 12 : hour % 12, minute,
                hour < 12 ? 'a' : 'p');
  return buf;
}

// " Volume in drive C is NAME", or "has no label".
std::string VolumeLine(CommandContext& c, char drive) {
  Runtime& rt = c.rt();
  // This is the DTA FindAll uses too, so a label lookup must not fall between the steps of another
  // search.
  rt.SetDta(c.Field(offsetof(CommandData, dta)));
  std::string head = " Volume in drive " + std::string(1, drive);
  if (rt.FindFirst(std::string(1, drive) + ":\\*.*", kVolume).Ok() && (c.D().dta[0x15] & kVolume)) {
    std::string label;
    for (int i = 0; i < 13 && c.D().dta[0x1E + i]; ++i) {
      // A label is stored like a file name, with a dot after the eighth character; dropping it
      // joins the halves again.
      if (c.D().dta[0x1E + i] != '.') label.push_back(static_cast<char>(c.D().dta[0x1E + i]));
    }
    return head + " is " + label;
  }
  return head + " has no label";
}

// DIR's pattern as DOS reads it: a name without an extension stands for
// any extension ("DIR README", "DIR *"), and ".TXT" for "*.TXT".
std::string DirPattern(CommandContext& c, const std::string& arg) {
  // SearchPattern goes first so that a directory README becomes "README\*.*"; only a name that is
  // none gets the extension added, as "README.*". An empty argument arrives here as "*.*" and
  // stays so.
  std::string pattern = c.SearchPattern(arg);
  std::string base = BasePart(pattern);
  std::string dir = pattern.substr(0, pattern.size() - base.size());
  if (base.starts_with(".") && base != "." && base != "..") base = "*" + base;
  if (base.find('.') == std::string::npos) base += ".*";
  return dir + base;
}

// DIR /P: stops when a screen is full, until a key.
class Pager {
 public:
  Pager(CommandContext& c, bool on, std::string dir) : c_(c), on_(on), dir_(std::move(dir)) {
    rows_ = ReadTextScreen(c.memory()).rows;
  }
  // False once Ctrl-C ended the listing.
  bool Line(std::string_view text) {
    c_.Line(text);
    // On 25 rows this pauses after 23 lines, leaving room for the blank line Dir prints outside
    // the pager and for the prompt itself.
    if (!on_ || ++shown_ < rows_ - 2) return !c_.Stopped();
    c_.Out("Press any key to continue . . .");
    if (!c_.WaitKey()) return false;
    c_.Out("\r\n");
    c_.Line("(continuing " + dir_ + ")");
    // The "(continuing" line already takes a row of the new screen.
    shown_ = 1;
    return true;
  }

 private:
  CommandContext& c_;
  bool on_;
  std::string dir_;
  int rows_;
  int shown_ = 0;
};

}  // namespace

void Vol(CommandContext& c, const Parameters& p) {
  std::string arg = p.args.empty() ? std::string() : ToUpper(p.args[0]);
  if (!arg.empty() && (arg.size() != 2 || arg[1] != ':')) {
    c.Line("Invalid drive specification");
    return;
  }
  // GetDrive counts from 0 for A, GetCurDir from 1, hence the added 1; "B:" gives 2.
  uint8_t drive = arg.empty() ? static_cast<uint8_t>(c.rt().GetDrive() + 1)
                              : static_cast<uint8_t>(arg[0] - 'A' + 1);
  std::string dir;
  // Asked only to learn whether the drive exists; the directory itself is not used.
  if (!c.rt().GetCurDir(drive, &dir).Ok()) {
    c.Line("Invalid drive specification");
    return;
  }
  c.Out("\r\n");
  c.Line(VolumeLine(c, static_cast<char>('A' + drive - 1)));
}

// Prints the heading, gathers all matches, then lists them through the pager, returning as soon as
// it reports Ctrl-C. The heading comes before the search, so "File not found" appears beneath it.
void Dir(CommandContext& c, const Parameters& p) {
  bool all = p.switches.find('A') != std::string::npos;
  bool wide = p.switches.find('W') != std::string::npos;
  std::string pattern = DirPattern(c, p.args.empty() ? std::string() : p.args[0]);
  // FullPath puts the drive letter first, whatever was typed, so dir[0] below is the drive even
  // for a bare "*.TXT".
  std::string dir = c.FullPath(DirPart(pattern).empty() ? "." : DirPart(pattern));
  char drive = dir[0];
  uint16_t attributes = kDirectory | (all ? kHidden | kSystem : 0);

  Pager pager(c, p.switches.find('P') != std::string::npos, dir);
  c.Out("\r\n");
  pager.Line(VolumeLine(c, drive));
  pager.Line(" Directory of " + dir);
  pager.Line("");
  std::vector<Found> found = c.FindAll(pattern, attributes);
  if (found.empty()) {
    c.Line("File not found");
    return;
  }
  uint32_t files = 0, bytes = 0;
  std::string row;
  int column = 0;
  for (const auto& f : found) {
    bool isDir = f.attributes & kDirectory;
    std::string name = f.name, ext;
    // The dot > 0 test keeps "." and ".." whole in the name column.
    if (size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
      ext = name.substr(dot + 1);
      name = name.substr(0, dot);
    }
    char buf[96];
    if (wide) {
      std::string shown = isDir ? "[" + f.name + "]" : f.name;
      std::snprintf(buf, sizeof buf, "%-16s", shown.c_str());
      row += buf;
      if (++column == 5) {
        // Five columns of 16 would fill 80 characters and wrap on an 80-column screen; trimming
        // takes off the last name's padding.
        if (!pager.Line(Trim(row))) return;
        row.clear();
        column = 0;
      }
    } else {
      std::string size = isDir ? "<DIR>     " : WithCommas(f.size);
      std::snprintf(buf, sizeof buf, "%-8s %-3s %14s %s %7s", name.c_str(), ext.c_str(),
                    size.c_str(), DateText(f.date).c_str(), TimeText(f.time).c_str());
      if (!pager.Line(buf)) return;
    }
    ++files;
    // Directories count as files in the total but add no bytes.
    if (!isDir) bytes += f.size;
  }
  // Prints the last, unfilled row of /W: seven names leave two here.
  if (!row.empty() && !pager.Line(Trim(row))) return;
  uint32_t freeBytes = 0;
  c.rt().DiskFree(static_cast<uint8_t>(drive - 'A' + 1), &freeBytes);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%9u file(s) %14s bytes", static_cast<unsigned>(files),
                WithCommas(bytes).c_str());
  if (!pager.Line(buf)) return;
  std::snprintf(buf, sizeof buf, "%32s bytes free", WithCommas(freeBytes).c_str());
  pager.Line(buf);
}

void ChangeDir(CommandContext& c, const Parameters& p) {
  Runtime& rt = c.rt();
  // Too many words are reported without the first extra one, unlike the
  // table's check.
  if (p.args.size() > 1) {
    c.Line("Too many parameters");
    return;
  }
  std::string arg = p.args.empty() ? std::string() : ToUpper(p.args[0]);
  // No argument or a bare drive only shows the current directory. GetCurDir gives it without the
  // leading backslash, so that is added here, and the root shows as "C:\".
  if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
    uint8_t drive = arg.empty() ? static_cast<uint8_t>(rt.GetDrive() + 1)
                                : static_cast<uint8_t>(arg[0] - 'A' + 1);
    std::string dir;
    if (!rt.GetCurDir(drive, &dir).Ok()) {
      c.Line("Invalid drive specification");
      return;
    }
    c.Line(std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + dir);
    return;
  }
  if (!rt.ChDir(arg).Ok()) c.Line("Invalid directory");
}

void MakeDir(CommandContext& c, const Parameters& p) {
  // Reads args[0] untested, as RemoveDir does, so both need at least one parameter.
  if (!c.rt().MkDir(ToUpper(p.args[0])).Ok()) c.Line("Unable to create directory");
}

void RemoveDir(CommandContext& c, const Parameters& p) {
  // The error code is not looked at, so the one message has to name the possible causes together.
  if (!c.rt().RmDir(ToUpper(p.args[0])).Ok()) {
    c.Line("Invalid path, not directory,");
    c.Line("or directory not empty");
  }
}

}  // namespace pc::programs::command
