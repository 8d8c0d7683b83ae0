/*
 * Gives the built-in commands their common tools: taking names and patterns apart, talking to the
 * console, reading and rewriting the environment block, and resolving and searching paths. Most
 * work goes through DOS and BIOS interrupts on the emulated processor, with registers put back
 * afterwards where a caller's state matters. Line input and searches use buffers inside the
 * shell's one CommandData record, so a second use overwrites the first. Waits and searches watch
 * its breakHit flag, so Ctrl-C ends them early. The environment is edited as a whole: read into an
 * Environment, changed there, and written back only if it fits.
 */
#include "pc/programs/command/command_context.h"

#include <algorithm>

namespace pc::programs::command {

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Cuts where BasePart cuts, so the two joined give the path back: "C:\DOS\A.TXT" splits into
// "C:\DOS\" and "A.TXT", and "C:A.TXT" into "C:" and "A.TXT".
std::string DirPart(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string BasePart(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string ToFcb(std::string_view name) {
  std::string out(11, ' ');
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, size_t at, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

namespace {

std::string FromFcb(std::string_view fcb) {
  std::string base = Trim(fcb.substr(0, 8));
  std::string ext = Trim(fcb.substr(8, 3));
  return ext.empty() ? base : base + "." + ext;
}

// The layout ReadEnvironment expects: each string with its zero, one more zero to end the list,
// then a count word of 1 and the path. "A=1" without a path takes 5 bytes.
std::string EnvBytes(const Environment& env) {
  std::string bytes;
  for (const auto& s : env.strings) bytes += s + '\0';
  bytes += '\0';
  // The explicit length 2 keeps the zero byte, which would otherwise end the literal.
  if (env.hasPath) bytes += std::string("\x01\x00", 2) + env.path + '\0';
  return bytes;
}

// An entry without '=' matches no name, so SetVariable leaves it in place.
bool NameIs(std::string_view entry, std::string_view name) {
  size_t eq = entry.find('=');
  return eq != std::string_view::npos && ToUpper(entry.substr(0, eq)) == ToUpper(name);
}

}  // namespace

// Works column by column on the FCB forms. "REPORT.TXT" under "X?.*" gives "XE.TXT": X replaces R,
// '?' keeps E, and the pattern's blanks wipe the rest of the base.
std::string ApplyPattern(std::string_view name, std::string_view pattern) {
  std::string src = ToFcb(name), pat = ToFcb(pattern), out(11, ' ');
  for (size_t i = 0; i < 11; ++i) out[i] = pat[i] == '?' ? src[i] : pat[i];
  return FromFcb(out);
}

std::string FirstWord(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ' &&
         std::string_view("/;,=+").find(line[end]) == std::string_view::npos) {
    ++end;
  }
  return std::string(line.substr(0, end));
}

// "A.TXT,B/W/P" gives "A.TXT", "B", "/W" and "/P". Runs of separators add no empty words, because
// flush skips an empty one.
std::vector<std::string> SplitArgs(std::string_view rest) {
  std::vector<std::string> args;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) args.push_back(cur);
    cur.clear();
  };
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == ';') {
      flush();
    } else if (c == '/') {
      flush();
      cur.push_back(c);
    } else {
      cur.push_back(c);
    }
  }
  flush();
  return args;
}

// --- Console ---

void CommandContext::ConsoleOut(std::string_view text) {
  Regs saved = cpu().r;
  for (char c : text) {
    cpu().r.ax = 0x0200;
    cpu().r.dx = static_cast<uint8_t>(c);
    cpu().Int(0x21);
  }
  cpu().r = saved;
}

uint8_t CommandContext::ConsoleKey() {
  Regs saved = cpu().r;
  cpu().r.ax = 0x0800;
  cpu().Int(0x21);
  uint8_t key = cpu().r.AL();
  cpu().r = saved;
  return key;
}

std::string CommandContext::ReadInput() {
  CommandData& d = D();
  // The size byte counts the closing CR, so 128 leaves 127 characters of text. The count byte is
  // cleared so that a call which never fills it yields an empty line.
  d.input[0] = 128;
  d.input[1] = 0;
  FarPtr buffer = Field(offsetof(CommandData, input));
  uint16_t ds = cpu().r.ds;
  cpu().r.ax = 0x0A00;
  cpu().r.ds = buffer.segment;
  cpu().r.dx = buffer.offset;
  cpu().Int(0x21);
  cpu().r.ds = ds;
  // DOS echoes the CR that ended the line; the new line is ours.
  Out("\n");
  std::string line;
  for (uint8_t i = 0; i < d.input[1] && i < 127; ++i)
    line.push_back(static_cast<char>(d.input[2 + i]));
  return line;
}

bool CommandContext::InputIsConsole() {
  Regs saved = cpu().r;
  cpu().r.ax = 0x4400;
  cpu().r.bx = 0;
  // Bit 7 marks a device and bit 0 the console input; both must be set, since a file lacks the
  // first and another device the second.
  bool console = rt_.Call().Ok() && (cpu().r.dx & 0x81) == 0x81;
  cpu().r = saved;
  return console;
}

bool CommandContext::WaitKey() {
  // From a redirected input the next character is the key (Ctrl-Z at its
  // end), so nothing waits on a file that has ended.
  if (!InputIsConsole()) {
    ConsoleKey();
    return !Stopped();
  }
  // Polling with 0Bh lets Ctrl-C end the wait: DOS restarts a call its
  // Ctrl-C handler returned from, and 08h would wait on for another key.
  Regs saved = cpu().r;
  bool got = false;
  while (!Stopped()) {
    cpu().r.ax = 0x0B00;
    cpu().Int(0x21);
    // No key yet: going round again tests Stopped() afresh, which is what lets Ctrl-C end the
    // loop.
    if (cpu().r.AL() == 0) continue;
    if (ConsoleKey() == 0) ConsoleKey();  // an extended key's scan code
    got = true;
    break;
  }
  cpu().r = saved;
  return got && !Stopped();
}

std::pair<int, int> CommandContext::CursorRowColumn() {
  // Without a video BIOS the INT 10h vector is null and must not be called, so a fixed position
  // stands in.
  if (!BiosPresent()) return {1, 1};
  Regs saved = cpu().r;
  cpu().r.ax = 0x0300;
  cpu().r.bx = 0;
  cpu().Int(0x10);
  std::pair<int, int> at{cpu().r.DH(), cpu().r.DL()};
  cpu().r = saved;
  return at;
}

// --- Environment ---

uint32_t CommandContext::EnvCapacity(uint16_t seg) {
  // The block's memory control block lies one paragraph below it, with its size in paragraphs at
  // offset 3: 32 paragraphs make 512 bytes. Without a valid mark the result is 0, which makes
  // WriteEnvironment refuse. Callers rule out segment 0 first, as it has no paragraph below.
  Linear mcb = (Linear{seg} - 1) * 16;
  uint8_t type = memory().Read8(mcb);
  if (type != 'M' && type != 'Z') return 0;
  return uint32_t{memory().Read16(mcb + 3)} * 16;
}

Environment CommandContext::ReadEnvironment(uint16_t seg) {
  Environment env;
  if (seg == 0) return env;
  // At least 256 bytes are scanned, so an environment whose capacity reads as 0 can still be read;
  // the limit also stops a list that lacks its final zero.
  Linear base = Linear{seg} * 16, o = 0, limit = std::max<uint32_t>(EnvCapacity(seg), 256);
  while (o < limit && memory().Read8(base + o) != 0) {
    std::string s;
    while (o < limit && memory().Read8(base + o) != 0)
      s.push_back(static_cast<char>(memory().Read8(base + o++)));
    ++o;
    env.strings.push_back(s);
  }
  ++o;
  if (o + 2 < limit && memory().Read16(base + o) >= 1) {
    env.hasPath = true;
    env.path = memory().ReadAsciiz(FarPtr{static_cast<uint16_t>(o + 2), seg}, 128);
  }
  return env;
}

bool CommandContext::WriteEnvironment(uint16_t seg, const Environment& env) {
  std::string bytes = EnvBytes(env);
  // Checked before the first byte is written, so a failure leaves the old environment whole.
  if (seg == 0 || bytes.size() > EnvCapacity(seg)) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    memory().Write8(Linear{seg} * 16 + static_cast<Linear>(i), static_cast<uint8_t>(bytes[i]));
  }
  return true;
}

// Removes every entry of that name in any case, then appends the new one, so a changed variable
// moves to the end. The name is stored in capitals, the value as given; the program path is
// carried over.
bool CommandContext::SetVariable(const std::string& name, const std::string& value) {
  Environment env = ReadEnvironment(EnvSegment());
  auto& s = env.strings;
  s.erase(std::remove_if(s.begin(), s.end(), [&](const std::string& e) { return NameIs(e, name); }),
          s.end());
  if (!value.empty()) s.push_back(ToUpper(name) + "=" + value);
  return WriteEnvironment(EnvSegment(), env);
}

// --- Paths ---

std::string CommandContext::FullPath(std::string_view path) {
  std::string p = ToUpper(path);
  char drive;
  std::string rest;
  if (p.size() >= 2 && p[1] == ':') {
    drive = p[0];
    rest = p.substr(2);
  } else {
    drive = static_cast<char>('A' + rt_.GetDrive());
    rest = p;
  }
  std::string full;
  // A path without a leading backslash starts from the current directory of its own drive, which
  // may not be the current drive. With DOS\UTIL current on C:, "C:..\A.TXT" becomes
  // "C:\DOS\A.TXT".
  if (!rest.starts_with("\\")) {
    std::string cur;
    rt_.GetCurDir(static_cast<uint8_t>(drive - 'A' + 1), &cur);
    full = cur.empty() ? std::string() : cur + "\\";
  }
  full += rest;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('\\', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      // At the root ".." has nothing to take off and is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = std::string(1, drive) + ":";
  for (const auto& part : parts) out += "\\" + part;
  return parts.empty() ? out + "\\" : out;
}

// Collects all matches before returning, so callers may start other searches or run commands while
// going through them. FindNext continues from the state in the DTA, which must stay untouched
// inside the loop. A failed search gives an empty list, and Ctrl-C a partial one.
std::vector<Found> CommandContext::FindAll(std::string_view pattern, uint16_t attributes) {
  std::vector<Found> all;
  rt_.SetDta(Field(offsetof(CommandData, dta)));
  DosResult r = rt_.FindFirst(pattern, attributes);
  while (r.Ok()) {
    const uint8_t* dta = D().dta;
    Found f;
    f.attributes = dta[0x15];
    f.time = static_cast<uint16_t>(dta[0x16] | (dta[0x17] << 8));
    f.date = static_cast<uint16_t>(dta[0x18] | (dta[0x19] << 8));
    f.size = static_cast<uint32_t>(dta[0x1A] | (dta[0x1B] << 8) | (dta[0x1C] << 16) |
                                   (uint32_t{dta[0x1D]} << 24));
    // The name is ASCIIZ in a 13-byte field: 8 + 1 + 3 characters and the zero.
    for (int i = 0; i < 13 && dta[0x1E + i]; ++i)
      f.name.push_back(static_cast<char>(dta[0x1E + i]));
    if (!(f.attributes & kVolume)) all.push_back(f);
    if (Stopped()) break;
    r = rt_.FindNext();
  }
  return all;
}

bool CommandContext::IsDirectory(std::string_view path) {
  if (path.empty()) return false;
  DosResult r = rt_.GetAttributes(path);
  return r.Ok() && (r.ax & kDirectory);
}

// A directory stands for all its files: "C:\DOS" becomes "C:\DOS\*.*". A name that is no directory
// passes unchanged, and the search then decides whether it exists.
std::string CommandContext::SearchPattern(std::string programSpec) {
  if (programSpec.empty()) return "*.*";
  if (programSpec.ends_with("\\") || programSpec.ends_with(":")) return programSpec + "*.*";
  if (!HasWildcards(programSpec) && IsDirectory(programSpec)) return programSpec + "\\*.*";
  return programSpec;
}

}  // namespace pc::programs::command
