// The file commands: TYPE, COPY, DEL (ERASE), REN (RENAME), ATTRIB.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "pc/programs/command/command_table.h"

namespace pc::programs::command {

namespace {

enum class Pumped { Done, ReadError, DiskFull, WriteError, Stopped };

// Copies what `in` holds to `out`; a text ends at its Ctrl+Z.
Pumped Pump(CommandContext& c, uint16_t in, uint16_t out, bool text) {
  Runtime& rt = c.rt();
  FarPtr buffer = c.Field(offsetof(CommandData, copyBuffer));
  while (true) {
    DosResult r = rt.Read(in, buffer, sizeof(CommandData::copyBuffer));
    if (!r.Ok()) return Pumped::ReadError;
    if (r.ax == 0) return Pumped::Done;
    uint16_t n = r.ax;
    bool ended = false;
    if (text) {
      const uint8_t* bytes = c.D().copyBuffer;
      const uint8_t* eof = std::find(bytes, bytes + n, 0x1A);
      ended = eof != bytes + n;
      n = static_cast<uint16_t>(eof - bytes);
    }
    if (n) {
      DosResult w = rt.Write(out, buffer, n);
      if (!w.Ok()) return Pumped::WriteError;
      if (w.ax < n) return Pumped::DiskFull;
    }
    if (ended) return Pumped::Done;
    if (c.Stopped()) return Pumped::Stopped;
  }
}

// Says why a copy into `to` from `from` stopped; true when it did not.
bool Report(CommandContext& c, Pumped pumped, const std::string& from, const std::string& to) {
  switch (pumped) {
    case Pumped::Done:
      return true;
    case Pumped::ReadError:
      c.Line("Read error - " + from);
      break;
    case Pumped::DiskFull:
      c.Line("Insufficient disk space");
      break;
    case Pumped::WriteError:
      c.Line("Write error - " + to);
      break;
    case Pumped::Stopped:
      break;
  }
  return false;
}

// Creates `to` for a copy; its handle, or nothing with the reason shown.
std::optional<uint16_t> CreateTarget(CommandContext& c, const std::string& to) {
  DosResult out = c.rt().Create(to, 0);
  if (out.Ok()) return out.ax;
  c.Line(out.ax == kAccessDenied   ? "Access denied - " + to
         : out.ax == kPathNotFound ? "Invalid path - " + to
                                   : "File creation error - " + to);
  return std::nullopt;
}

// Copies one file; false (with the reason shown) when it could not.
bool CopyFile(CommandContext& c, const std::string& from, const std::string& to) {
  Runtime& rt = c.rt();
  DosResult in = rt.Open(from, 0);
  if (!in.Ok()) {
    c.Line(in.ax == kAccessDenied ? "Access denied - " + from : "File not found - " + from);
    return false;
  }
  // A failed copy over an existing file leaves that file as it was (DOS
  // replaces it only when the copy is closed whole); a new one goes.
  const bool existed = rt.GetAttributes(to).Ok();
  auto out = CreateTarget(c, to);
  if (!out) {
    rt.Close(in.ax);
    return false;
  }
  // From a device (CON, AUX) the copy is of text and ends at Ctrl+Z.
  c.cpu().r.ax = 0x4400;
  c.cpu().r.bx = in.ax;
  bool fromDevice = rt.Call().Ok() && (c.cpu().r.dx & 0x80);
  bool ok = Report(c, Pump(c, in.ax, *out, fromDevice), from, to);
  if (ok) {
    // The copy keeps the original's date and time, as COPY does.
    c.cpu().r.ax = 0x5700;
    c.cpu().r.bx = in.ax;
    if (rt.Call().Ok()) {
      c.cpu().r.ax = 0x5701;
      c.cpu().r.bx = *out;
      rt.Call();
    }
  }
  rt.Close(in.ax);
  rt.Close(*out);
  if (!ok && !existed) rt.Delete(to);  // no half copies left behind
  return ok;
}

// COPY A+B C: the texts one after the other (each up to its Ctrl+Z) and a
// Ctrl+Z at the end, as DOS combines files; with no C, B goes after A.
void Concatenate(CommandContext& c, const std::string& sources, const std::string& target) {
  Runtime& rt = c.rt();
  std::vector<std::string> names;
  for (size_t at = 0; at <= sources.size();) {
    size_t plus = std::min(sources.find('+', at), sources.size());
    std::string part = sources.substr(at, plus - at);
    at = plus + 1;
    if (part.empty()) continue;
    std::string dir = DirPart(part);
    for (const auto& f : c.FindAll(part, 0)) names.push_back(dir + f.name);
  }
  if (names.empty()) {
    c.Line("File not found - " + sources);
    c.Line("        0 file(s) copied");
    return;
  }
  const std::string to = target.empty() ? names.front() : target;
  const bool appending = c.FullPath(to) == c.FullPath(names.front());
  const bool existed = rt.GetAttributes(to).Ok();
  std::optional<uint16_t> out;
  if (appending) {
    // Onto the first file's text, before its Ctrl+Z.
    DosResult open = rt.Open(to, 2);
    if (!open.Ok()) {
      c.Line("Access denied - " + to);
      c.Line("        0 file(s) copied");
      return;
    }
    out = open.ax;
    uint32_t end = 0;
    FarPtr buffer = c.Field(offsetof(CommandData, copyBuffer));
    for (DosResult r; (r = rt.Read(*out, buffer, sizeof(CommandData::copyBuffer))).Ok() && r.ax;) {
      const uint8_t* bytes = c.D().copyBuffer;
      const uint8_t* eof = std::find(bytes, bytes + r.ax, 0x1A);
      end += static_cast<uint32_t>(eof - bytes);
      if (eof != bytes + r.ax) break;
    }
    rt.Seek(*out, 0, static_cast<int32_t>(end));
  } else if (!(out = CreateTarget(c, to))) {
    c.Line("        0 file(s) copied");
    return;
  }
  bool ok = true;
  for (size_t i = 0; i < names.size() && ok; ++i) {
    c.Line(names[i]);
    if (appending && i == 0) continue;
    if (c.FullPath(names[i]) == c.FullPath(to)) {
      c.Line("Content of destination lost before copy");
      continue;
    }
    DosResult in = rt.Open(names[i], 0);
    if (!in.Ok()) {
      ok = Report(c, Pumped::ReadError, names[i], to);
      break;
    }
    ok = Report(c, Pump(c, in.ax, *out, true), names[i], to);
    rt.Close(in.ax);
  }
  if (ok) {
    FarPtr buffer = c.Field(offsetof(CommandData, copyBuffer));
    c.D().copyBuffer[0] = 0x1A;
    DosResult w = rt.Write(*out, buffer, 1);
    ok = Report(c,
                !w.Ok()    ? Pumped::WriteError
                : w.ax < 1 ? Pumped::DiskFull
                           : Pumped::Done,
                {}, to);
    // A write of nothing ends the file there: what followed A's Ctrl+Z goes.
    if (ok && appending) rt.Write(*out, buffer, 0);
  }
  rt.Close(*out);
  if (!ok && !existed) rt.Delete(to);
  c.Line(ok ? "        1 file(s) copied" : "        0 file(s) copied");
}

bool Confirm(CommandContext& c, std::string_view question) {
  c.Out(question);
  while (true) {
    uint8_t key = static_cast<uint8_t>(std::toupper(c.ConsoleKey()));
    if (key == 'Y' || key == 'N') {
      c.Line(std::string(1, static_cast<char>(key)));
      return key == 'Y';
    }
    if (c.Stopped()) {
      c.Out("\r\n");
      return false;
    }
  }
}

// Shows one file to its end or its Ctrl+Z.
void TypeFile(CommandContext& c, const std::string& name) {
  Runtime& rt = c.rt();
  DosResult open = rt.Open(name, 0);
  if (!open.Ok()) {
    c.Line(open.ax == kAccessDenied ? "Access denied - " + name : "File not found - " + name);
    return;
  }
  uint16_t handle = open.ax;
  FarPtr buffer = c.Field(offsetof(CommandData, copyBuffer));
  while (!c.Stopped()) {
    DosResult r = rt.Read(handle, buffer, sizeof(CommandData::copyBuffer));
    if (!r.Ok() || r.ax == 0) break;
    uint16_t n = r.ax;
    const uint8_t* bytes = c.D().copyBuffer;
    const uint8_t* eof = std::find(bytes, bytes + n, 0x1A);  // end of a text file
    uint16_t shown = static_cast<uint16_t>(eof - bytes);
    if (shown) rt.Write(1, buffer, shown);
    if (shown < n) break;
  }
  rt.Close(handle);
}

}  // namespace

// Each file in turn, wildcards spread. With more than one file each is
// named first on standard error, so "TYPE A B > C" joins just the texts.
void Type(CommandContext& c, const Parameters& p) {
  std::vector<std::string> names;
  for (const auto& arg : p.args) {
    std::string name = ToUpper(arg);
    if (!HasWildcards(name)) {
      names.push_back(name);
      continue;
    }
    std::vector<Found> found = c.FindAll(name, 0);
    if (found.empty()) names.push_back(name);  // its "File not found" in turn
    for (const auto& f : found) names.push_back(DirPart(name) + f.name);
  }
  for (const auto& name : names) {
    if (c.Stopped()) return;
    if (names.size() > 1) {
      std::string header = "\r\n" + name + "\r\n\r\n";
      c.memory().WriteAsciiz(c.Field(offsetof(CommandData, copyBuffer)), header);
      c.rt().Write(2, c.Field(offsetof(CommandData, copyBuffer)),
                   static_cast<uint16_t>(header.size()));
    }
    TypeFile(c, name);
  }
}

void Copy(CommandContext& c, const Parameters& p) {
  if (p.args[0].find('+') != std::string::npos) {
    Concatenate(c, ToUpper(p.args[0]), p.args.size() > 1 ? ToUpper(p.args[1]) : std::string());
    return;
  }
  std::string source = ToUpper(c.SearchPattern(p.args[0]));
  std::string sourceDir = DirPart(source);
  std::string target = p.args.size() > 1 ? ToUpper(p.args[1]) : std::string();
  std::string targetDir, targetName;
  if (target.empty()) {
    targetName = "*.*";
  } else if (target.ends_with("\\") || target.ends_with(":")) {
    targetDir = target;
    targetName = "*.*";
  } else if (c.IsDirectory(target)) {
    targetDir = target + "\\";
    targetName = "*.*";
  } else {
    targetDir = DirPart(target);
    targetName = BasePart(target);
  }
  std::vector<Found> found = c.FindAll(source, 0);
  if (found.empty()) {
    c.Line("File not found - " + source);
    c.Line("        0 file(s) copied");
    return;
  }
  if (found.size() > 1 && !HasWildcards(targetName)) {
    c.Line("Cannot copy several files into one file - " + target);
    c.Line("        0 file(s) copied");
    return;
  }
  int copied = 0;
  for (const auto& f : found) {
    if (c.Stopped()) break;
    std::string from = sourceDir + f.name;
    std::string to = targetDir + ApplyPattern(f.name, targetName);
    if (c.FullPath(from) == c.FullPath(to)) {
      c.Line("File cannot be copied onto itself");
      continue;
    }
    if (found.size() > 1) c.Line(from);
    if (CopyFile(c, from, to)) ++copied;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%9d file(s) copied", copied);
  c.Line(buf);
}

void Del(CommandContext& c, const Parameters& p) {
  std::string pattern = ToUpper(c.SearchPattern(p.args[0]));
  std::string dir = DirPart(pattern);
  if (ToFcb(BasePart(pattern)) == std::string(11, '?') &&
      !Confirm(c, "All files in directory will be deleted!\r\nAre you sure (Y/N)?")) {
    return;
  }
  std::vector<Found> found = c.FindAll(pattern, 0);
  if (found.empty()) {
    c.Line("File not found");
    return;
  }
  for (const auto& f : found) {
    if (c.Stopped()) return;
    if (!c.rt().Delete(dir + f.name).Ok()) c.Line("Access denied - " + dir + f.name);
  }
}

void Ren(CommandContext& c, const Parameters& p) {
  std::string from = ToUpper(p.args[0]), to = ToUpper(p.args[1]);
  if (to.find_first_of("\\:") != std::string::npos) {
    c.Line("Invalid parameter - " + to);
    return;
  }
  std::string dir = DirPart(from);
  std::vector<Found> found = c.FindAll(from, 0);
  if (found.empty()) {
    c.Line("Duplicate file name or file not found");
    return;
  }
  for (const auto& f : found) {
    if (!c.rt().Rename(dir + f.name, dir + ApplyPattern(f.name, to)).Ok()) {
      c.Line("Duplicate file name or file not found");
    }
  }
}

void Attrib(CommandContext& c, const Parameters& p) {
  uint16_t set = 0, clear = 0;
  std::vector<std::string> specs;
  for (const auto& a : p.args) {
    std::string u = ToUpper(a);
    if (u.size() == 2 && (u[0] == '+' || u[0] == '-')) {
      uint16_t bit = u[1] == 'R'   ? kReadOnly
                     : u[1] == 'H' ? kHidden
                     : u[1] == 'S' ? kSystem
                     : u[1] == 'A' ? kArchive
                                   : 0;
      if (bit == 0) {
        c.Line("Invalid switch - " + a);
        return;
      }
      (u[0] == '+' ? set : clear) |= bit;
    } else {
      specs.push_back(u);
    }
  }
  if (specs.size() > 1) {
    c.Line("Too many parameters - " + specs[1]);
    return;
  }
  std::string pattern = c.SearchPattern(specs.empty() ? std::string() : specs[0]);
  std::string dir = DirPart(pattern);
  std::vector<Found> found = c.FindAll(pattern, kReadOnly | kHidden | kSystem);
  if (found.empty()) {
    c.Line("File not found - " + pattern);
    return;
  }
  for (const auto& f : found) {
    if (c.Stopped()) return;
    std::string path = dir + f.name;
    if (set == 0 && clear == 0) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "  %c  %c%c%c     %s", (f.attributes & kArchive) ? 'A' : ' ',
                    (f.attributes & kSystem) ? 'S' : ' ', (f.attributes & kHidden) ? 'H' : ' ',
                    (f.attributes & kReadOnly) ? 'R' : ' ', c.FullPath(path).c_str());
      c.Line(buf);
      continue;
    }
    uint16_t now = static_cast<uint16_t>(((f.attributes & ~clear) | set) &
                                         (kReadOnly | kHidden | kSystem | kArchive));
    if (!c.rt().SetAttributes(path, now).Ok()) c.Line("Access denied - " + c.FullPath(path));
  }
}

}  // namespace pc::programs::command
