/*
 * Runs batch files from a stack of frames in CommandData, each holding a path, the parameter text,
 * a byte position and a shift count. StartBatch fills the top frame, NextBatchLine takes one line
 * at a time from it and drops it at the end of the file, and GotoLabel moves its position. The
 * file is open only during a call, so the stored position is what carries a batch from line to
 * line.
 */
#include "pc/programs/command/batch.h"

#include <algorithm>
#include <cctype>

namespace pc::programs::command {

namespace {

constexpr size_t kLineMax = 127;  // what DOS keeps of a batch line

// Needs a running batch: at depth 0 the index would fall before the array.
BatchFrame& Top(CommandContext& c) {
  return c.D().batch[c.D().batchDepth - 1];
}

bool ParamDelimiter(char ch) {
  return static_cast<unsigned char>(ch) <= ' ' || ch == ',' || ch == ';' || ch == '=';
}

// An ASCIIZ field of a frame.
template <size_t N>
std::string Text(const uint8_t (&field)[N]) {
  return std::string(reinterpret_cast<const char*>(field), std::find(field, field + N, 0) - field);
}

// Cuts the text to capacity - 1 bytes so the closing zero fits; capacity must be at least 1.
void Fill(uint8_t* to, size_t capacity, std::string_view text) {
  size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.begin(), n, to);
  to[n] = 0;
}

// The line at *position of an open file, *position moved past it. False at
// the end of the file (or at Ctrl+Z, which ends a text file).
bool ReadLineAt(CommandContext& c, uint16_t handle, uint32_t* position, std::string* line) {
  Runtime& rt = c.rt();
  line->clear();
  if (!rt.Seek(handle, 0, static_cast<int32_t>(*position)).Ok()) return false;
  FarPtr buffer = c.Field(offsetof(CommandData, copyBuffer));
  bool any = false;
  while (true) {
    // A read usually runs past the line, and the surplus is dropped. Only *position counts, which
    // is why each call seeks first.
    DosResult r = rt.Read(handle, buffer, 256);
    // A last line without a newline still counts as a line; the next call then finds nothing and
    // returns false.
    if (!r.Ok() || r.ax == 0) return any;
    const uint8_t* bytes = c.D().copyBuffer;
    for (uint16_t i = 0; i < r.ax; ++i) {
      uint8_t b = bytes[i];
      // Ctrl+Z is not added to *position, so a later call stops at it again.
      if (b == 0x1A) return any;
      any = true;
      ++*position;
      if (b == '\n') return true;
      // Characters past the limit are lost but already counted in *position, so a long line does
      // not spill into the next.
      if (b != '\r' && line->size() < kLineMax) line->push_back(static_cast<char>(b));
    }
  }
}

// The name a label line or a GOTO gives: up to a blank, upper case, eight
// characters as DOS compares them.
std::string LabelName(std::string_view text) {
  // Leading colons are skipped too, so ":end" and "end" both give "END".
  size_t i = 0;
  while (i < text.size() && (ParamDelimiter(text[i]) || text[i] == ':')) ++i;
  std::string name;
  while (i < text.size() && !ParamDelimiter(text[i]) && name.size() < 8) name.push_back(text[i++]);
  return ToUpper(name);
}

}  // namespace

bool InBatch(CommandContext& c) {
  return c.D().batchDepth > 0;
}

// Without call, a running batch has its top frame overwritten and is not returned to; with call, a
// new frame goes above it.
bool StartBatch(CommandContext& c, const std::string& path, const std::string& params, bool call) {
  CommandData& d = c.D();
  // Refused here because Fill would cut the path and so name another file.
  if (path.size() >= sizeof(BatchFrame::path)) {
    c.Line("Batch file missing");
    return false;
  }
  if (d.batchDepth == 0 || call) {
    if (d.batchDepth == kBatchDepth) {
      c.Line("Batch files nested too deeply");
      return false;
    }
    // Only the outermost batch saves the echo state; EndBatch restores it when the last frame
    // goes.
    if (d.batchDepth == 0) {
      d.echoBeforeBatch = d.echoOn;
      d.echoOn = 1;
    }
    ++d.batchDepth;
  }
  BatchFrame& f = Top(c);
  Fill(f.path, sizeof f.path, path);
  Fill(f.params, sizeof f.params, params);
  f.position = 0;
  f.shift = 0;
  return true;
}

void EndBatch(CommandContext& c) {
  CommandData& d = c.D();
  if (d.batchDepth == 0) return;
  if (--d.batchDepth == 0) d.echoOn = d.echoBeforeBatch;
}

void EndAllBatches(CommandContext& c) {
  while (InBatch(c)) EndBatch(c);
}

// False means that this batch ended; a calling batch may still be running, unless the file failed
// to open, which ends them all.
bool NextBatchLine(CommandContext& c, std::string* line) {
  BatchFrame& f = Top(c);
  DosResult open = c.rt().Open(Text(f.path), 0);
  if (!open.Ok()) {
    c.Line("Batch file missing");
    EndAllBatches(c);
    return false;
  }
  uint32_t position = f.position;
  bool got = ReadLineAt(c, open.ax, &position, line);
  c.rt().Close(open.ax);
  if (!got) {
    EndBatch(c);
    return false;
  }
  f.position = position;
  return true;
}

bool GotoLabel(CommandContext& c, std::string_view label) {
  std::string wanted = LabelName(label);
  BatchFrame& f = Top(c);
  DosResult open = c.rt().Open(Text(f.path), 0);
  // The search starts at the top of the file, so jumps backward work and the first matching label
  // wins.
  uint32_t position = 0;
  std::string line;
  bool found = false;
  while (open.Ok() && !found && ReadLineAt(c, open.ax, &position, &line)) {
    std::string_view text = line;
    while (!text.empty() && static_cast<unsigned char>(text[0]) <= ' ') text.remove_prefix(1);
    found = text.starts_with(":") && LabelName(text) == wanted;
  }
  if (open.Ok()) c.rt().Close(open.ax);
  if (!found) {
    c.Line("Label not found");
    EndAllBatches(c);
    return false;
  }
  // Already past the label line, so the next line read is the one below it.
  f.position = position;
  return true;
}

void ShiftParameters(CommandContext& c) {
  BatchFrame& f = Top(c);
  if (f.shift < 0xFF) ++f.shift;
}

std::vector<std::string> BatchParameters(CommandContext& c) {
  std::vector<std::string> all;
  if (!InBatch(c)) return all;
  BatchFrame& f = Top(c);
  std::string cur;
  // The added blank flushes the last word. With "a,,b c" and a shift of 1 the result is b, c.
  for (char ch : Text(f.params) + ' ') {
    if (!ParamDelimiter(ch)) {
      cur.push_back(ch);
    } else if (!cur.empty()) {
      all.push_back(cur);
      cur.clear();
    }
  }
  all.erase(all.begin(), all.begin() + std::min<size_t>(f.shift, all.size()));
  return all;
}

std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& params,
                            const std::function<std::string(std::string_view)>& variable) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    char ch = line[i];
    if (ch != '%') {
      out.push_back(ch);
      ++i;
    } else if (i + 1 < line.size() && line[i + 1] == '%') {
      out.push_back('%');
      i += 2;
    } else if (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      // One digit only: "%12" is parameter 1 followed by "2". A number beyond the list adds
      // nothing.
      size_t n = static_cast<size_t>(line[i + 1] - '0');
      if (n < params.size()) out += params[n];
      i += 2;
    } else if (size_t close = line.find('%', i + 1); close != std::string_view::npos) {
      out += variable(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      // A lone percent sign is dropped and the text after it kept.
      ++i;
    }
  }
  return out;
}

}  // namespace pc::programs::command
