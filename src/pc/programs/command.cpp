// COMMAND.COM: the DOS prompt.
//
// Reads a line with DOS function 0Ah (so that DOS calls interrupt 28h while
// it waits and resident programs can pop up at the prompt), runs the internal
// commands itself and everything else through EXEC, from the current
// directory and then along PATH. Its own Ctrl-C and critical-error handlers
// keep the prompt alive: Ctrl-C abandons the command, a critical error asks
// "Abort, Retry, Ignore, Fail?".
//
// What it keeps between commands (the input buffer, the DTA, the copy
// buffer, the error level) lives in its data segment.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::programs {

namespace {

struct CommandData {
  uint8_t input[2 + 128];  // DOS 0Ah buffer: size, count, text, CR
  uint8_t dta[128];
  uint8_t copyBuffer[4096];
  uint8_t breakHit;      // Ctrl-C since the command began
  uint8_t reading;       // waiting in DOS 0Ah for the command line
  uint8_t runningChild;  // inside EXEC
  uint8_t echoOn;
  Le16 errorLevel;
};
static_assert(MemoryRecord<CommandData>);

constexpr uint16_t kDataBytes = DataBytesFor(sizeof(CommandData));
constexpr uint16_t kEnvironmentParas = 64;  // room for SET and PATH

enum Entry : uint16_t { kCtrlCEntry = 0, kCriticalErrorEntry = 1 };

enum Attribute : uint16_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolume = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

enum DosError : uint16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kBadFormat = 11,
};

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// The directory part of a path, with its final backslash or colon.
std::string DirPart(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string BasePart(std::string_view path) {
  size_t cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A name in the 11-character FCB form, '*' spread to '?'.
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

std::string FromFcb(std::string_view fcb) {
  std::string base = Trim(fcb.substr(0, 8));
  std::string ext = Trim(fcb.substr(8, 3));
  return ext.empty() ? base : base + "." + ext;
}

// REN and COPY targets: '?' keeps the source's character, anything else
// replaces it, as DOS applies a wildcard name to another.
std::string ApplyPattern(std::string_view name, std::string_view pattern) {
  std::string src = ToFcb(name), pat = ToFcb(pattern), out(11, ' ');
  for (size_t i = 0; i < 11; ++i) out[i] = pat[i] == '?' ? src[i] : pat[i];
  return FromFcb(out);
}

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

struct Environment {
  std::vector<std::string> strings;
  bool hasPath = false;  // the owner's program path after the strings
  std::string path;
};

const char* CriticalErrorText(uint8_t code) {
  static const char* const kTexts[] = {
      "Write protect error", "Invalid unit",         "Not ready",   "Invalid command",
      "Data error",          "Invalid request",      "Seek error",  "Invalid media type",
      "Sector not found",    "Printer out of paper", "Write fault", "Read fault",
      "General failure"};
  return code < std::size(kTexts) ? kTexts[code] : "General failure";
}

class Command : public Program {
 public:
  explicit Command(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  void Main() override {
    rt_.Start();
    D().echoOn = 1;
    rt_.SetDta(Field(offsetof(CommandData, dta)));
    PrepareEnvironment();
    InstallHandlers();

    std::string tail = Trim(rt_.CommandTail());
    if (ToUpper(tail).starts_with("/C")) {
      Execute(tail.substr(2));
      rt_.Halt(static_cast<uint8_t>(D().errorLevel));
    }
    while (true) {
      if (D().echoOn) ShowPrompt();
      Execute(ReadLine());
    }
  }

 private:
  CommandData& D() { return rt_.memory().Ref<CommandData>(Field(0)); }
  FarPtr Field(size_t offset) {
    return rt_.DataAt(static_cast<uint16_t>(Runtime::ProgramDataOffset() + offset));
  }
  Cpu& cpu() { return rt_.cpu(); }
  Memory& memory() { return rt_.memory(); }

  // --- Console ---

  void Out(std::string_view text) { rt_.Write(text); }
  void Line(std::string_view text) { rt_.WriteLine(text); }

  // Inside a critical-error handler only functions 01h-0Ch may be used.
  void ConsoleOut(std::string_view text) {
    Regs saved = cpu().r;
    for (char c : text) {
      cpu().r.ax = 0x0200;
      cpu().r.dx = static_cast<uint8_t>(c);
      cpu().Int(0x21);
    }
    cpu().r = saved;
  }

  uint8_t ConsoleKey() {
    Regs saved = cpu().r;
    cpu().r.ax = 0x0800;
    cpu().Int(0x21);
    uint8_t key = cpu().r.AL();
    cpu().r = saved;
    return key;
  }

  bool BiosPresent() { return !memory().Vector(0x10).IsNull(); }

  std::pair<int, int> CursorRowColumn() {
    if (!BiosPresent()) return {1, 1};
    Regs saved = cpu().r;
    cpu().r.ax = 0x0300;
    cpu().r.bx = 0;
    cpu().Int(0x10);
    std::pair<int, int> at{cpu().r.DH(), cpu().r.DL()};
    cpu().r = saved;
    return at;
  }

  std::string PromptText() {
    std::string dir;
    rt_.GetCurDir(0, &dir);
    return std::string(1, static_cast<char>('A' + rt_.GetDrive())) + ":\\" + dir + ">";
  }

  void ShowPrompt() {
    // A blank line before the prompt, except at the top of a cleared screen.
    if (CursorRowColumn() != std::pair<int, int>{0, 0}) Out("\r\n");
    Out(PromptText());
  }

  std::string ReadLine() {
    CommandData& d = D();
    d.input[0] = 128;
    d.input[1] = 0;
    d.reading = 1;
    d.breakHit = 0;
    FarPtr buffer = Field(offsetof(CommandData, input));
    uint16_t ds = cpu().r.ds;
    cpu().r.ax = 0x0A00;
    cpu().r.ds = buffer.segment;
    cpu().r.dx = buffer.offset;
    cpu().Int(0x21);
    cpu().r.ds = ds;
    d.reading = 0;
    d.breakHit = 0;
    // DOS echoes the CR that ended the line; the new line is the shell's.
    Out("\n");
    std::string line;
    for (uint8_t i = 0; i < d.input[1] && i < 127; ++i)
      line.push_back(static_cast<char>(d.input[2 + i]));
    return line;
  }

  bool Stopped() { return D().breakHit != 0; }

  // --- Handlers ---

  void InstallHandlers() {
    FarPtr ctrlC = CodeEntry(rt_, kCtrlCEntry);
    rt_.RegisterCode(ctrlC, "COMMAND: Ctrl-C", [this](Cpu& cpu) {
      // DOS has shown ^C; returning lets it restart the interrupted call, so
      // a command checks the mark and stops, and the line input starts over
      // at a new prompt.
      Regs saved = cpu.r;
      D().breakHit = 1;
      if (D().reading) {
        Out("\r\n");
        Out(PromptText());
      }
      cpu.r = saved;
      cpu.r.SetCarry(false);
    });
    rt_.SetVector(0x23, ctrlC);

    FarPtr critical = CodeEntry(rt_, kCriticalErrorEntry);
    rt_.RegisterCode(critical, "COMMAND: critical error", [this](Cpu& cpu) {
      Regs caller = cpu.r;
      std::string where;
      if (caller.AH() & 0x80) {
        where = "device";
      } else {
        where = std::string((caller.AH() & 0x01) ? "writing" : "reading") + " drive " +
                static_cast<char>('A' + caller.AL());
      }
      ConsoleOut(std::string("\r\n") + CriticalErrorText(static_cast<uint8_t>(caller.di)) + " " +
                 where + "\r\n");
      uint8_t answer = 0;
      while (true) {
        ConsoleOut("Abort, Retry, Ignore, Fail?");
        uint8_t key = static_cast<uint8_t>(std::toupper(ConsoleKey()));
        ConsoleOut(std::string(1, static_cast<char>(key)) + "\r\n");
        if (key == 'A' || key == 'R' || key == 'I' || key == 'F') {
          answer = key == 'I' ? 0 : key == 'R' ? 1 : key == 'A' ? 2 : 3;
          break;
        }
      }
      // Aborting the shell itself would end the prompt: its own command
      // fails instead and stops.
      if (answer == 2 && !D().runningChild) {
        answer = 3;
        D().breakHit = 1;
      }
      cpu.r = caller;
      cpu.r.SetAL(answer);
    });
    rt_.SetVector(0x24, critical);
  }

  // --- Environment ---

  uint16_t EnvSegment() { return rt_.EnvironmentSegment(); }

  uint32_t EnvCapacity(uint16_t seg) {
    Linear mcb = (Linear{seg} - 1) * 16;
    uint8_t type = memory().Read8(mcb);
    if (type != 'M' && type != 'Z') return 0;
    return uint32_t{memory().Read16(mcb + 3)} * 16;
  }

  Environment ReadEnvironment(uint16_t seg) {
    Environment env;
    if (seg == 0) return env;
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

  static std::string EnvBytes(const Environment& env) {
    std::string bytes;
    for (const auto& s : env.strings) bytes += s + '\0';
    bytes += '\0';
    if (env.hasPath) bytes += std::string("\x01\x00", 2) + env.path + '\0';
    return bytes;
  }

  bool WriteEnvironment(uint16_t seg, const Environment& env) {
    std::string bytes = EnvBytes(env);
    if (seg == 0 || bytes.size() > EnvCapacity(seg)) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      memory().Write8(Linear{seg} * 16 + static_cast<Linear>(i), static_cast<uint8_t>(bytes[i]));
    }
    return true;
  }

  // Gives the shell an environment with room for SET and PATH: the block DOS
  // made is grown in place or replaced by a larger one.
  void PrepareEnvironment() {
    uint16_t seg = EnvSegment();
    if (seg != 0 && EnvCapacity(seg) >= kEnvironmentParas * 16u) return;
    Environment env = ReadEnvironment(seg);
    if (seg != 0 && rt_.SetBlock(seg, kEnvironmentParas).Ok()) return;
    DosResult block = rt_.AllocMem(kEnvironmentParas);
    if (!block.Ok()) return;
    if (!WriteEnvironment(block.ax, env)) {
      rt_.FreeBlock(block.ax);
      return;
    }
    memory().Write16(Linear{rt_.Psp()} * 16 + 0x2C, block.ax);
    if (seg != 0) rt_.FreeBlock(seg);
  }

  static bool NameIs(std::string_view entry, std::string_view name) {
    size_t eq = entry.find('=');
    return eq != std::string_view::npos && ToUpper(entry.substr(0, eq)) == ToUpper(name);
  }

  // Sets or (with an empty value) removes a variable; false when it does not fit.
  bool SetVariable(const std::string& name, const std::string& value) {
    Environment env = ReadEnvironment(EnvSegment());
    auto& s = env.strings;
    s.erase(
        std::remove_if(s.begin(), s.end(), [&](const std::string& e) { return NameIs(e, name); }),
        s.end());
    if (!value.empty()) s.push_back(ToUpper(name) + "=" + value);
    return WriteEnvironment(EnvSegment(), env);
  }

  // --- Paths ---

  // The full path of a DOS path, as DOS would resolve it, for messages and
  // for telling whether two names are one file.
  std::string FullPath(std::string_view path) {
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

  struct Found {
    std::string name;
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
  };

  std::vector<Found> FindAll(std::string_view pattern, uint16_t attributes) {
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
      for (int i = 0; i < 13 && dta[0x1E + i]; ++i)
        f.name.push_back(static_cast<char>(dta[0x1E + i]));
      if (!(f.attributes & kVolume)) all.push_back(f);
      if (Stopped()) break;
      r = rt_.FindNext();
    }
    return all;
  }

  bool IsDirectory(std::string_view path) {
    if (path.empty()) return false;
    DosResult r = rt_.GetAttributes(path);
    return r.Ok() && (r.ax & kDirectory);
  }

  // A DIR, DEL or ATTRIB argument as a search pattern.
  std::string SearchPattern(std::string programSpec) {
    if (programSpec.empty()) return "*.*";
    if (programSpec.ends_with("\\") || programSpec.ends_with(":")) return programSpec + "*.*";
    if (!HasWildcards(programSpec) && IsDirectory(programSpec)) return programSpec + "\\*.*";
    return programSpec;
  }

  // --- Running commands ---

  using Handler = void (Command::*)(const std::string& rest);
  struct Internal {
    const char* name;
    Handler handler;
  };

  static const std::vector<Internal>& Internals() {
    static const std::vector<Internal> kInternals = {
        {"ATTRIB", &Command::Attrib},   {"CD", &Command::ChangeDir}, {"CHDIR", &Command::ChangeDir},
        {"CLS", &Command::Cls},         {"COPY", &Command::Copy},    {"DEL", &Command::Del},
        {"DIR", &Command::Dir},         {"ECHO", &Command::Echo},    {"ERASE", &Command::Del},
        {"EXIT", &Command::Exit},       {"MD", &Command::MakeDir},   {"MEM", &Command::Mem},
        {"MKDIR", &Command::MakeDir},   {"MODE", &Command::Mode},    {"RD", &Command::RemoveDir},
        {"RMDIR", &Command::RemoveDir}, {"PATH", &Command::Path},    {"REM", &Command::Rem},
        {"REN", &Command::Ren},         {"RENAME", &Command::Ren},   {"SET", &Command::Set},
        {"TYPE", &Command::Type},       {"VER", &Command::Ver}};
    return kInternals;
  }

  void Execute(const std::string& text) {
    std::string line = Trim(text);
    D().breakHit = 0;
    if (line.empty()) return;
    size_t end = 0;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ' &&
           std::string_view("/;,=+").find(line[end]) == std::string_view::npos) {
      ++end;
    }
    std::string word = line.substr(0, end);
    std::string upper = ToUpper(word);
    std::string rest = line.substr(end);

    if (upper.size() == 2 && std::isalpha(static_cast<unsigned char>(upper[0])) &&
        upper[1] == ':' && Trim(rest).empty()) {
      uint8_t drive = static_cast<uint8_t>(upper[0] - 'A');
      rt_.SetDrive(drive);
      if (rt_.GetDrive() != drive) Line("Invalid drive specification");
      return;
    }
    for (const auto& in : Internals()) {
      std::string_view name = in.name;
      if (upper == name) {
        (this->*in.handler)(rest);
        return;
      }
      // CD\, CD.., ECHO., DIR\UTIL: the name runs straight into its argument.
      if (upper.size() > name.size() && upper.starts_with(name) &&
          (upper[name.size()] == '\\' || upper[name.size()] == '.')) {
        (this->*in.handler)(word.substr(name.size()) + rest);
        return;
      }
    }
    RunProgram(word, rest);
  }

  // The program file a command word names: as given when it has a path,
  // otherwise in the current directory and then along PATH; .COM before
  // .EXE when it has no extension.
  std::string FindProgram(const std::string& word) {
    std::string name = ToUpper(word);
    std::string base = BasePart(name);
    if (base.empty()) return {};
    std::vector<std::string> exts;
    size_t dot = base.find('.');
    if (dot == std::string::npos) {
      exts = {".COM", ".EXE"};
    } else {
      std::string ext = base.substr(dot + 1);
      if (ext != "COM" && ext != "EXE") return {};
      exts = {""};
    }
    auto tryIn = [&](const std::string& dir) -> std::string {
      for (const auto& ext : exts) {
        std::string path = dir + name + ext;
        DosResult r = rt_.GetAttributes(path);
        if (r.Ok() && !(r.ax & (kDirectory | kVolume))) return path;
      }
      return {};
    };
    if (name.find_first_of("\\:") != std::string::npos) return tryIn("");
    if (std::string found = tryIn(""); !found.empty()) return found;
    std::string path = rt_.GetEnv("PATH");
    size_t i = 0;
    while (i <= path.size()) {
      size_t j = path.find(';', i);
      if (j == std::string::npos) j = path.size();
      std::string dir = Trim(std::string_view(path).substr(i, j - i));
      i = j + 1;
      if (dir.empty()) continue;
      if (!dir.ends_with("\\") && !dir.ends_with(":")) dir += "\\";
      if (std::string found = tryIn(dir); !found.empty()) return found;
    }
    return {};
  }

  void RunProgram(const std::string& word, const std::string& tail) {
    std::string file = FindProgram(word);
    if (file.empty()) {
      Line("Bad command or file name");
      return;
    }
    D().runningChild = 1;
    DosResult r = rt_.Exec(FullPath(file), tail);
    D().runningChild = 0;
    rt_.SetDta(Field(offsetof(CommandData, dta)));
    if (!r.Ok()) {
      switch (r.ax) {
        case kFileNotFound:
        case kPathNotFound:
          Line("Bad command or file name");
          break;
        case kNotEnoughMemory:
          Line("Program too big to fit in memory");
          break;
        case kBadFormat:
          Line("Invalid program file");
          break;
        case kAccessDenied:
          Line("Access denied");
          break;
        default:
          Line("Cannot run the program (DOS error " + std::to_string(r.ax) + ")");
      }
      return;
    }
    D().errorLevel = static_cast<uint8_t>(rt_.ChildExitCode());
  }

  // --- Internal commands ---

  void Rem(const std::string&) {}

  void Exit(const std::string&) { rt_.Halt(static_cast<uint8_t>(D().errorLevel)); }

  void Cls(const std::string&) {
    if (!BiosPresent()) return;
    TextScreen screen = ReadTextScreen(memory());
    Regs saved = cpu().r;
    cpu().r.ax = 0x0600;
    cpu().r.bx = 0x0700;
    cpu().r.cx = 0;
    cpu().r.dx = static_cast<uint16_t>(((screen.rows - 1) << 8) | (screen.columns - 1));
    cpu().Int(0x10);
    cpu().r.ax = 0x0200;
    cpu().r.bx = 0;
    cpu().r.dx = 0;
    cpu().Int(0x10);
    cpu().r = saved;
  }

  void Ver(const std::string&) {
    char text[40];
    std::snprintf(text, sizeof text, "DOS Version %u.%02u", rt_.DosMajor(), rt_.DosMinor());
    Out("\r\n");
    Line(text);
  }

  void Echo(const std::string& rest) {
    std::string upper = ToUpper(Trim(rest));
    if (rest.empty() || (Trim(rest).empty() && rest[0] != '.')) {
      Line(D().echoOn ? "ECHO is on" : "ECHO is off");
    } else if (upper == "ON" || upper == "OFF") {
      D().echoOn = upper == "ON";
    } else {
      Line(rest.substr(1));  // the one separator after ECHO is not echoed
    }
  }

  void ChangeDir(const std::string& rest) {
    auto args = SplitArgs(rest);
    if (args.size() > 1) {
      Line("Too many parameters");
      return;
    }
    std::string arg = args.empty() ? std::string() : ToUpper(args[0]);
    if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
      uint8_t drive = arg.empty() ? static_cast<uint8_t>(rt_.GetDrive() + 1)
                                  : static_cast<uint8_t>(arg[0] - 'A' + 1);
      std::string dir;
      if (!rt_.GetCurDir(drive, &dir).Ok()) {
        Line("Invalid drive specification");
        return;
      }
      Line(std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + dir);
      return;
    }
    if (!rt_.ChDir(arg).Ok()) Line("Invalid directory");
  }

  // MD and RD take exactly one directory.
  bool OneArgument(const std::string& rest, std::string* arg) {
    auto args = SplitArgs(rest);
    if (!ParametersFit(args, 1, 1)) return false;
    *arg = ToUpper(args[0]);
    return true;
  }

  void MakeDir(const std::string& rest) {
    std::string dir;
    if (OneArgument(rest, &dir) && !rt_.MkDir(dir).Ok()) Line("Unable to create directory");
  }

  void RemoveDir(const std::string& rest) {
    std::string dir;
    if (OneArgument(rest, &dir) && !rt_.RmDir(dir).Ok()) {
      Line("Invalid path, not directory,");
      Line("or directory not empty");
    }
  }

  void Set(const std::string& rest) {
    std::string text = Trim(rest);
    if (text.empty()) {
      for (const auto& s : ReadEnvironment(EnvSegment()).strings) Line(s);
      return;
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos || Trim(text.substr(0, eq)).empty()) {
      Line("Syntax error");
      return;
    }
    if (!SetVariable(Trim(text.substr(0, eq)), text.substr(eq + 1)))
      Line("Out of environment space");
  }

  void Path(const std::string& rest) {
    std::string text = Trim(rest);
    if (text.starts_with("=")) text = Trim(text.substr(1));
    if (text.empty()) {
      std::string path = rt_.GetEnv("PATH");
      Line(path.empty() ? "No Path" : "PATH=" + path);
      return;
    }
    if (!SetVariable("PATH", text == ";" ? std::string() : ToUpper(text))) {
      Line("Out of environment space");
    }
  }

  struct Switches {
    std::vector<std::string> args;
    std::string switches;  // the letters, upper case
    std::string bad;
  };

  // Says what is wrong with a command's parameters: it needs at least `least`
  // and takes at most `most`. False when something was said.
  bool ParametersFit(const std::vector<std::string>& args, size_t least, size_t most) {
    if (args.size() < least) {
      Line("Required parameter missing");
      return false;
    }
    if (args.size() > most) {
      Line("Too many parameters - " + args[most]);
      return false;
    }
    return true;
  }
  bool ParametersFit(const Switches& s, size_t least, size_t most) {
    if (!s.bad.empty()) {
      Line("Invalid switch - " + s.bad);
      return false;
    }
    return ParametersFit(s.args, least, most);
  }

  Switches ParseSwitches(const std::string& rest, std::string_view allowed) {
    Switches s;
    for (const auto& a : SplitArgs(rest)) {
      if (a.starts_with("/")) {
        char c =
            a.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(a[1]))) : ' ';
        if (a.size() != 2 || allowed.find(c) == std::string_view::npos) {
          if (s.bad.empty()) s.bad = a;
        } else {
          s.switches.push_back(c);
        }
      } else {
        s.args.push_back(a);
      }
    }
    return s;
  }

  static std::string DateText(uint16_t date) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u-%02u-%02u", (date >> 5) & 0x0F, date & 0x1F,
                  ((date >> 9) + 80) % 100);
    return buf;
  }

  static std::string TimeText(uint16_t time) {
    unsigned hour = time >> 11, minute = (time >> 5) & 0x3F;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2u:%02u%c", hour % 12 == 0 ? 12 : hour % 12, minute,
                  hour < 12 ? 'a' : 'p');
    return buf;
  }

  void Dir(const std::string& rest) {
    Switches s = ParseSwitches(rest, "AWP");
    if (!s.bad.empty()) {
      Line("Invalid switch - " + s.bad);
      return;
    }
    if (s.args.size() > 1) {
      Line("Too many parameters - " + s.args[1]);
      return;
    }
    bool all = s.switches.find('A') != std::string::npos;
    bool wide = s.switches.find('W') != std::string::npos;
    std::string pattern = SearchPattern(s.args.empty() ? std::string() : s.args[0]);
    std::string dir = FullPath(DirPart(pattern).empty() ? "." : DirPart(pattern));
    char drive = dir[0];
    uint16_t attributes = kDirectory | (all ? kHidden | kSystem : 0);

    Out("\r\n Volume in drive " + std::string(1, drive) + " has no label\r\n");
    Line(" Directory of " + dir);
    Out("\r\n");
    std::vector<Found> found = FindAll(pattern, attributes);
    if (found.empty()) {
      Line("File not found");
      return;
    }
    uint32_t files = 0, bytes = 0;
    int column = 0;
    for (const auto& f : found) {
      if (Stopped()) return;
      bool isDir = f.attributes & kDirectory;
      std::string name = f.name, ext;
      if (size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
        ext = name.substr(dot + 1);
        name = name.substr(0, dot);
      }
      char buf[96];
      if (wide) {
        std::string shown = isDir ? "[" + f.name + "]" : f.name;
        std::snprintf(buf, sizeof buf, "%-16s", shown.c_str());
        Out(buf);
        if (++column == 5) {
          Out("\r\n");
          column = 0;
        }
      } else {
        std::string size = isDir ? "<DIR>     " : WithCommas(f.size);
        std::snprintf(buf, sizeof buf, "%-8s %-3s %14s %s %7s", name.c_str(), ext.c_str(),
                      size.c_str(), DateText(f.date).c_str(), TimeText(f.time).c_str());
        Line(buf);
      }
      ++files;
      if (!isDir) bytes += f.size;
    }
    if (wide && column != 0) Out("\r\n");
    uint32_t freeBytes = 0;
    rt_.DiskFree(static_cast<uint8_t>(drive - 'A' + 1), &freeBytes);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%9u file(s) %14s bytes", static_cast<unsigned>(files),
                  WithCommas(bytes).c_str());
    Line(buf);
    std::snprintf(buf, sizeof buf, "%32s bytes free", WithCommas(freeBytes).c_str());
    Line(buf);
  }

  void Type(const std::string& rest) {
    auto args = SplitArgs(rest);
    if (!ParametersFit(args, 1, 1)) return;
    if (HasWildcards(args[0])) {
      Line("Invalid filename or file not found");
      return;
    }
    DosResult open = rt_.Open(args[0], 0);
    if (!open.Ok()) {
      Line(open.ax == kAccessDenied ? "Access denied - " + ToUpper(args[0])
                                    : "File not found - " + ToUpper(args[0]));
      return;
    }
    uint16_t handle = open.ax;
    FarPtr buffer = Field(offsetof(CommandData, copyBuffer));
    while (!Stopped()) {
      DosResult r = rt_.Read(handle, buffer, sizeof(CommandData::copyBuffer));
      if (!r.Ok() || r.ax == 0) break;
      uint16_t n = r.ax;
      const uint8_t* bytes = D().copyBuffer;
      const uint8_t* eof = std::find(bytes, bytes + n, 0x1A);  // end of a text file
      uint16_t shown = static_cast<uint16_t>(eof - bytes);
      if (shown) rt_.Write(1, buffer, shown);
      if (shown < n) break;
    }
    rt_.Close(handle);
  }

  // Copies one file; false (with the reason shown) when it could not.
  bool CopyFile(const std::string& from, const std::string& to) {
    DosResult in = rt_.Open(from, 0);
    if (!in.Ok()) {
      Line(in.ax == kAccessDenied ? "Access denied - " + from : "File not found - " + from);
      return false;
    }
    DosResult out = rt_.Create(to, 0);
    if (!out.Ok()) {
      rt_.Close(in.ax);
      Line(out.ax == kAccessDenied   ? "Access denied - " + to
           : out.ax == kPathNotFound ? "Invalid path - " + to
                                     : "File creation error - " + to);
      return false;
    }
    FarPtr buffer = Field(offsetof(CommandData, copyBuffer));
    // From a device (CON, AUX) the copy is of text and ends at Ctrl+Z.
    cpu().r.ax = 0x4400;
    cpu().r.bx = in.ax;
    bool fromDevice = rt_.Call().Ok() && (cpu().r.dx & 0x80);
    bool ok = true;
    bool ended = false;
    while (!ended) {
      DosResult r = rt_.Read(in.ax, buffer, sizeof(CommandData::copyBuffer));
      if (!r.Ok()) {
        Line("Read error - " + from);
        ok = false;
        break;
      }
      if (r.ax == 0) break;
      uint16_t n = r.ax;
      if (fromDevice) {
        const uint8_t* bytes = D().copyBuffer;
        const uint8_t* eof = std::find(bytes, bytes + n, 0x1A);
        ended = eof != bytes + n;
        n = static_cast<uint16_t>(eof - bytes);
        if (n == 0) break;
      }
      DosResult w = rt_.Write(out.ax, buffer, n);
      if (!w.Ok() || w.ax < n) {
        Line(w.Ok() ? "Insufficient disk space" : "Write error - " + to);
        ok = false;
        break;
      }
      if (Stopped()) {
        ok = false;
        break;
      }
    }
    if (ok) {
      // The copy keeps the original's date and time, as COPY does.
      cpu().r.ax = 0x5700;
      cpu().r.bx = in.ax;
      if (rt_.Call().Ok()) {
        cpu().r.ax = 0x5701;
        cpu().r.bx = out.ax;
        rt_.Call();
      }
    }
    rt_.Close(in.ax);
    rt_.Close(out.ax);
    if (!ok) rt_.Delete(to);  // no half copies left behind
    return ok;
  }

  void Copy(const std::string& rest) {
    Switches s = ParseSwitches(rest, "ABVY");
    if (!ParametersFit(s, 1, 2)) return;
    std::string source = ToUpper(SearchPattern(s.args[0]));
    std::string sourceDir = DirPart(source);
    std::string target = s.args.size() > 1 ? ToUpper(s.args[1]) : std::string();
    std::string targetDir, targetName;
    if (target.empty()) {
      targetName = "*.*";
    } else if (target.ends_with("\\") || target.ends_with(":")) {
      targetDir = target;
      targetName = "*.*";
    } else if (IsDirectory(target)) {
      targetDir = target + "\\";
      targetName = "*.*";
    } else {
      targetDir = DirPart(target);
      targetName = BasePart(target);
    }
    std::vector<Found> found = FindAll(source, 0);
    if (found.empty()) {
      Line("File not found - " + source);
      Line("        0 file(s) copied");
      return;
    }
    if (found.size() > 1 && !HasWildcards(targetName)) {
      Line("Cannot copy several files into one file - " + target);
      Line("        0 file(s) copied");
      return;
    }
    int copied = 0;
    for (const auto& f : found) {
      if (Stopped()) break;
      std::string from = sourceDir + f.name;
      std::string to = targetDir + ApplyPattern(f.name, targetName);
      if (FullPath(from) == FullPath(to)) {
        Line("File cannot be copied onto itself");
        continue;
      }
      if (found.size() > 1) Line(from);
      if (CopyFile(from, to)) ++copied;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%9d file(s) copied", copied);
    Line(buf);
  }

  bool Confirm(std::string_view question) {
    Out(question);
    while (true) {
      uint8_t key = static_cast<uint8_t>(std::toupper(ConsoleKey()));
      if (key == 'Y' || key == 'N') {
        Line(std::string(1, static_cast<char>(key)));
        return key == 'Y';
      }
      if (Stopped()) {
        Out("\r\n");
        return false;
      }
    }
  }

  void Del(const std::string& rest) {
    Switches s = ParseSwitches(rest, "P");
    if (!ParametersFit(s, 1, 1)) return;
    std::string pattern = ToUpper(SearchPattern(s.args[0]));
    std::string dir = DirPart(pattern);
    if (ToFcb(BasePart(pattern)) == std::string(11, '?') &&
        !Confirm("All files in directory will be deleted!\r\nAre you sure (Y/N)?")) {
      return;
    }
    std::vector<Found> found = FindAll(pattern, 0);
    if (found.empty()) {
      Line("File not found");
      return;
    }
    for (const auto& f : found) {
      if (Stopped()) return;
      if (!rt_.Delete(dir + f.name).Ok()) Line("Access denied - " + dir + f.name);
    }
  }

  void Ren(const std::string& rest) {
    auto args = SplitArgs(rest);
    if (!ParametersFit(args, 2, 2)) return;
    std::string from = ToUpper(args[0]), to = ToUpper(args[1]);
    if (to.find_first_of("\\:") != std::string::npos) {
      Line("Invalid parameter - " + to);
      return;
    }
    std::string dir = DirPart(from);
    std::vector<Found> found = FindAll(from, 0);
    if (found.empty()) {
      Line("Duplicate file name or file not found");
      return;
    }
    for (const auto& f : found) {
      if (!rt_.Rename(dir + f.name, dir + ApplyPattern(f.name, to)).Ok()) {
        Line("Duplicate file name or file not found");
      }
    }
  }

  void Attrib(const std::string& rest) {
    uint16_t set = 0, clear = 0;
    std::vector<std::string> specs;
    for (const auto& a : SplitArgs(rest)) {
      std::string u = ToUpper(a);
      if (u.size() == 2 && (u[0] == '+' || u[0] == '-')) {
        uint16_t bit = u[1] == 'R'   ? kReadOnly
                       : u[1] == 'H' ? kHidden
                       : u[1] == 'S' ? kSystem
                       : u[1] == 'A' ? kArchive
                                     : 0;
        if (bit == 0) {
          Line("Invalid switch - " + a);
          return;
        }
        (u[0] == '+' ? set : clear) |= bit;
      } else {
        specs.push_back(u);
      }
    }
    if (specs.size() > 1) {
      Line("Too many parameters - " + specs[1]);
      return;
    }
    std::string pattern = SearchPattern(specs.empty() ? std::string() : specs[0]);
    std::string dir = DirPart(pattern);
    std::vector<Found> found = FindAll(pattern, kReadOnly | kHidden | kSystem);
    if (found.empty()) {
      Line("File not found - " + pattern);
      return;
    }
    for (const auto& f : found) {
      if (Stopped()) return;
      std::string path = dir + f.name;
      if (set == 0 && clear == 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "  %c  %c%c%c     %s", (f.attributes & kArchive) ? 'A' : ' ',
                      (f.attributes & kSystem) ? 'S' : ' ', (f.attributes & kHidden) ? 'H' : ' ',
                      (f.attributes & kReadOnly) ? 'R' : ' ', FullPath(path).c_str());
        Line(buf);
        continue;
      }
      uint16_t now = static_cast<uint16_t>(((f.attributes & ~clear) | set) &
                                           (kReadOnly | kHidden | kSystem | kArchive));
      if (!rt_.SetAttributes(path, now).Ok()) Line("Access denied - " + FullPath(path));
    }
  }

  void Mode(const std::string& rest) {
    auto args = SplitArgs(rest);
    if (args.empty()) {
      TextScreen screen = ReadTextScreen(memory());
      Line("Screen: " + std::to_string(screen.columns) + " columns, " +
           std::to_string(screen.rows) + " rows");
      return;
    }
    std::string arg = ToUpper(args[0]);
    if (args.size() > 1 || (arg != "25" && arg != "43" && arg != "50")) {
      Line("Invalid parameter - " + arg);
      return;
    }
    if (!BiosPresent()) return;
    Regs saved = cpu().r;
    // Scan lines first (350 for 43 rows, 400 otherwise), then the mode, then
    // the 8x8 font that gives 43 or 50 rows.
    cpu().r.ax = arg == "43" ? 0x1201 : 0x1202;
    cpu().r.bx = 0x0030;
    cpu().Int(0x10);
    cpu().r.ax = 0x0003;
    cpu().Int(0x10);
    if (arg != "25") {
      cpu().r.ax = 0x1112;
      cpu().r.bx = 0;
      cpu().Int(0x10);
    }
    cpu().r = saved;
  }

  std::string OwnerName(uint16_t owner) {
    if (owner == 0) return {};
    Linear mcb = (Linear{owner} - 1) * 16;
    uint8_t type = memory().Read8(mcb);
    if ((type == 'M' || type == 'Z') && rt_.DosMajor() >= 4) {
      std::string name;
      for (int i = 0; i < 8; ++i) {
        uint8_t c = memory().Read8(mcb + 8 + static_cast<Linear>(i));
        if (c == 0) break;
        if (c < ' ' || c > '~') {
          name.clear();
          break;
        }
        name.push_back(static_cast<char>(c));
      }
      if (!name.empty()) return name;
    }
    // Before DOS 4 the name comes from the program's path in its environment.
    uint16_t env = memory().Read16(Linear{owner} * 16 + 0x2C);
    std::string path = ReadEnvironment(env).path;
    std::string base = BasePart(path);
    return base.substr(0, base.find('.'));
  }

  void Mem(const std::string&) {
    Regs saved = cpu().r;
    cpu().r.ax = 0x5200;
    cpu().Int(0x21);
    uint16_t mcb = memory().Read16(FarPtr{static_cast<uint16_t>(cpu().r.bx - 2), cpu().r.es});
    cpu().r = saved;

    Out("\r\n");
    Line("  Segment      Bytes  Owner");
    Line("  -------  ---------  -------------------");
    uint32_t largestFree = 0;
    for (int n = 0; n < 4096; ++n) {
      Linear at = Linear{mcb} * 16;
      uint8_t type = memory().Read8(at);
      if (type != 'M' && type != 'Z') {
        Line("Memory control blocks damaged at " + Hex4(mcb));
        return;
      }
      uint16_t owner = memory().Read16(at + 1);
      uint16_t paras = memory().Read16(at + 3);
      uint16_t block = static_cast<uint16_t>(mcb + 1);
      std::string who;
      if (owner == 0) {
        who = "(free)";
        largestFree = std::max<uint32_t>(largestFree, uint32_t{paras} * 16);
      } else if (owner == 8) {
        who = "DOS";
      } else {
        std::string name = OwnerName(owner);
        if (name.empty()) name = "PSP " + Hex4(owner);
        if (owner == block) {
          who = name;
        } else if (memory().Read16(Linear{owner} * 16 + 0x2C) == block) {
          who = name + " (environment)";
        } else {
          who = name + " (data)";
        }
      }
      char buf[96];
      std::snprintf(buf, sizeof buf, "     %04X  %9s  %s", block,
                    WithCommas(uint32_t{paras} * 16).c_str(), who.c_str());
      Line(buf);
      if (type == 'Z') break;
      mcb = static_cast<uint16_t>(mcb + paras + 1);
    }
    Out("\r\n");
    Line("  Largest free block  " + WithCommas(largestFree) + " bytes");
  }

  Runtime rt_;
};

}  // namespace

ProgramSpec CommandProgramSpec() {
  ProgramSpec programSpec = MakeSpec("COMMAND", kDataBytes, "DOS command prompt");
  programSpec.stackBytes = 0x1000;
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<Command>(run); };
  return programSpec;
}

std::string ProgramFileName(const ProgramSpec& programSpec) {
  return programSpec.name + (programSpec.name == "COMMAND" ? ".COM" : ".EXE");
}

}  // namespace pc::programs
