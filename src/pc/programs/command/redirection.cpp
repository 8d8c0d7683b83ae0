#include "pc/programs/command/redirection.h"

namespace pc::programs::command {

namespace {

constexpr std::string_view kEndOfName = "<>|";

bool Blank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Takes the redirections out of one command of a pipe.
bool ParseStage(std::string_view text, PipeStage* stage) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '<' && c != '>') {
      stage->command.push_back(c);
      ++i;
      continue;
    }
    bool append = c == '>' && i + 1 < text.size() && text[i + 1] == '>';
    i += append ? 2 : 1;
    while (i < text.size() && Blank(text[i])) ++i;
    std::string name;
    while (i < text.size() && !Blank(text[i]) && kEndOfName.find(text[i]) == std::string_view::npos)
      name.push_back(text[i++]);
    if (name.empty()) return false;
    if (c == '<') {
      stage->input = name;
    } else {
      stage->output = name;
      stage->append = append;
    }
  }
  return !Trim(stage->command).empty();
}

}  // namespace

bool HasRedirection(std::string_view line) {
  return line.find_first_of(kEndOfName) != std::string_view::npos;
}

std::vector<PipeStage> SplitCommandLine(std::string_view line, std::string* error) {
  std::vector<PipeStage> stages;
  size_t start = 0;
  while (true) {
    size_t bar = line.find('|', start);
    PipeStage stage;
    std::string_view part = line.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (!ParseStage(part, &stage)) {
      *error = "Syntax error";
      return {};
    }
    stages.push_back(std::move(stage));
    if (bar == std::string_view::npos) return stages;
    start = bar + 1;
  }
}

bool StandardHandles::Attach(uint16_t standard, uint16_t file) {
  Runtime& rt = c_.rt();
  Processor& cpu = c_.cpu();
  if (saved_[standard] < 0) {
    cpu.r.ax = 0x4500;
    cpu.r.bx = standard;
    DosResult dup = rt.Call();
    if (!dup.Ok()) {
      rt.Close(file);
      c_.Line("Too many files open");
      return false;
    }
    saved_[standard] = dup.ax;
  }
  cpu.r.ax = 0x4600;
  cpu.r.bx = file;
  cpu.r.cx = standard;
  DosResult forced = rt.Call();
  rt.Close(file);
  if (!forced.Ok()) c_.Line("Too many files open");
  return forced.Ok();
}

bool StandardHandles::Input(const std::string& path) {
  DosResult open = c_.rt().Open(path, 0);
  if (!open.Ok()) {
    c_.Line(open.ax == kAccessDenied ? "Access denied" : "File not found");
    return false;
  }
  return Attach(0, open.ax);
}

bool StandardHandles::Output(const std::string& path, bool append) {
  Runtime& rt = c_.rt();
  DosResult file{};
  if (append) {
    file = rt.Open(path, 2);
    if (file.Ok()) {
      // A text file's Ctrl+Z at the end stays the end: what is added goes
      // in its place.
      uint32_t size = 0;
      rt.Seek(file.ax, 2, 0, &size);
      if (size > 0) {
        rt.Seek(file.ax, 0, static_cast<int32_t>(size - 1));
        FarPtr byte = c_.Field(offsetof(CommandData, copyBuffer));
        DosResult r = rt.Read(file.ax, byte, 1);
        if (r.Ok() && r.ax == 1 && c_.D().copyBuffer[0] == 0x1A)
          rt.Seek(file.ax, 0, static_cast<int32_t>(size - 1));
      }
    }
  }
  if (!append || (!file.Ok() && file.ax == kFileNotFound)) file = rt.Create(path, 0);
  if (!file.Ok()) {
    c_.Line(file.ax == kAccessDenied   ? "Access denied"
            : file.ax == kPathNotFound ? "Path not found"
                                       : "File creation error");
    return false;
  }
  return Attach(1, file.ax);
}

void StandardHandles::Restore() {
  Runtime& rt = c_.rt();
  Processor& cpu = c_.cpu();
  for (uint16_t standard = 0; standard < 2; ++standard) {
    if (saved_[standard] < 0) continue;
    cpu.r.ax = 0x4600;
    cpu.r.bx = static_cast<uint16_t>(saved_[standard]);
    cpu.r.cx = standard;
    rt.Call();
    rt.Close(static_cast<uint16_t>(saved_[standard]));
    saved_[standard] = -1;
  }
}

std::string CreatePipeFile(CommandContext& c) {
  std::string dir;
  std::string temp = c.rt().GetEnv("TEMP");
  if (!temp.empty() && c.IsDirectory(temp)) {
    dir = temp;
    if (!dir.ends_with("\\") && !dir.ends_with(":")) dir += "\\";
  }
  for (int n = 1; n < 100; ++n) {
    std::string path = c.FullPath(dir + "%PIPE" + std::to_string(n) + ".$$$");
    DosResult r = c.rt().CreateNew(path, 0);
    if (r.Ok()) {
      c.rt().Close(r.ax);
      return path;
    }
    if (r.ax != kFileExists) break;
  }
  c.Line("Intermediate file error during pipe");
  return {};
}

}  // namespace pc::programs::command
