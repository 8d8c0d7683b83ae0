// COMMAND.COM: the DOS prompt.
//
// Reads a line with DOS function 0Ah (so that DOS calls interrupt 28h while
// it waits and resident programs can pop up at the prompt), runs the internal
// commands of the command table itself and everything else through EXEC,
// from the current directory and then along PATH. Its own Ctrl-C and
// critical-error handlers keep the prompt alive: Ctrl-C abandons the command,
// a critical error asks "Abort, Retry, Ignore, Fail?".
//
// What it keeps between commands (the input buffer, the DTA, the copy
// buffer, the error level) lives in its data segment.
#include <cctype>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "pc/programs/command/batch.h"
#include "pc/programs/command/command_context.h"
#include "pc/programs/command/command_table.h"
#include "pc/programs/command/redirection.h"
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::programs {

namespace {

using namespace command;

constexpr uint16_t kEnvironmentParas = 64;  // room for SET and PATH

enum Entry : uint16_t { kCtrlCEntry = 0, kCriticalErrorEntry = 1 };

const char* CriticalErrorText(uint8_t code) {
  static const char* const kTexts[] = {
      "Write protect error", "Invalid unit",         "Not ready",   "Invalid command",
      "Data error",          "Invalid request",      "Seek error",  "Invalid media type",
      "Sector not found",    "Printer out of paper", "Write fault", "Read fault",
      "General failure"};
  return code < std::size(kTexts) ? kTexts[code] : "General failure";
}

class Shell : public Program {
 public:
  explicit Shell(const ProgramRun& run) : c_(run) {}

  void Main() override {
    rt().Start();
    D().echoOn = 1;
    rt().SetDta(c_.Field(offsetof(CommandData, dta)));
    PrepareEnvironment();
    InstallHandlers();
    c_.SetLineRunner([this](const std::string& line, bool call) {
      // A called batch file runs to its end before the caller goes on.
      uint8_t depth = D().batchDepth;
      Execute(line, call);
      if (call) {
        while (D().batchDepth > depth) RunBatchLine();
      }
    });

    std::string tail = Trim(rt().CommandTail());
    if (ToUpper(tail).starts_with("/C")) {
      Execute(tail.substr(2));
      while (InBatch(c_)) RunBatchLine();
      rt().Halt(static_cast<uint8_t>(D().errorLevel));
    }
    if (Primary()) StartUp();
    while (true) {
      if (InBatch(c_)) {
        RunBatchLine();
        continue;
      }
      if (D().echoOn) ShowPrompt();
      std::string line = ReadLine();
      // Commands from a redirected input end with it (DOS gives Ctrl-Z).
      if (line == "\x1A" && !c_.InputIsConsole()) rt().Halt(static_cast<uint8_t>(D().errorLevel));
      Execute(line);
    }
  }

 private:
  Runtime& rt() { return c_.rt(); }
  CommandData& D() { return c_.D(); }
  Processor& cpu() { return c_.cpu(); }
  Memory& memory() { return c_.memory(); }

  // The shell DOS started at boot: its parent is the root of the process
  // tree, whose parent is itself.
  bool Primary() {
    uint16_t parent = memory().Read16(Linear{rt().Psp()} * 16 + 0x16);
    return parent == rt().Psp() || memory().Read16(Linear{parent} * 16 + 0x16) == parent;
  }

  // AUTOEXEC.BAT when drive C: holds one, otherwise a word on where to start.
  void StartUp() {
    const std::string autoexec = "C:\\AUTOEXEC.BAT";
    DosResult found = rt().GetAttributes(autoexec);
    if (found.Ok() && !(found.ax & (kDirectory | kVolume))) {
      StartBatch(c_, autoexec, autoexec, /*call=*/false);
    } else {
      c_.Line("Type RINGPICK /AC404 to load the dialer, or TYPE README.TXT");
    }
  }

  // --- Console ---

  std::string PromptText() {
    std::string dir;
    rt().GetCurDir(0, &dir);
    return std::string(1, static_cast<char>('A' + rt().GetDrive())) + ":\\" + dir + ">";
  }

  void ShowPrompt() {
    // A blank line before the prompt, except at the top of a cleared screen.
    if (c_.CursorRowColumn() != std::pair<int, int>{0, 0}) c_.Out("\r\n");
    c_.Out(PromptText());
  }

  std::string ReadLine() {
    D().reading = 1;
    D().breakHit = 0;
    std::string line = c_.ReadInput();
    D().reading = 0;
    D().breakHit = 0;
    return line;
  }

  // --- Handlers ---

  void InstallHandlers() {
    FarPtr ctrlC = CodeEntry(rt(), kCtrlCEntry);
    rt().RegisterCode(ctrlC, "COMMAND: Ctrl-C", [this](Processor& cpu) {
      // DOS has shown ^C; returning lets it restart the interrupted call, so
      // a command checks the mark and stops, and the line input starts over
      // at a new prompt.
      Regs saved = cpu.r;
      D().breakHit = 1;
      if (D().reading) {
        c_.Out("\r\n");
        c_.Out(PromptText());
      }
      cpu.r = saved;
      cpu.r.SetCarry(false);
    });
    rt().SetVector(0x23, ctrlC);

    FarPtr critical = CodeEntry(rt(), kCriticalErrorEntry);
    rt().RegisterCode(critical, "COMMAND: critical error", [this](Processor& cpu) {
      Regs caller = cpu.r;
      std::string where;
      if (caller.AH() & 0x80) {
        where = "device";
      } else {
        where = std::string((caller.AH() & 0x01) ? "writing" : "reading") + " drive " +
                static_cast<char>('A' + caller.AL());
      }
      c_.ConsoleOut(std::string("\r\n") + CriticalErrorText(static_cast<uint8_t>(caller.di)) + " " +
                    where + "\r\n");
      uint8_t answer = 0;
      while (true) {
        c_.ConsoleOut("Abort, Retry, Ignore, Fail?");
        uint8_t key = static_cast<uint8_t>(std::toupper(c_.ConsoleKey()));
        c_.ConsoleOut(std::string(1, static_cast<char>(key)) + "\r\n");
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
    rt().SetVector(0x24, critical);
  }

  // --- Environment ---

  // Gives the shell an environment with room for SET and PATH: the block DOS
  // made is grown in place or replaced by a larger one.
  void PrepareEnvironment() {
    uint16_t seg = c_.EnvSegment();
    if (seg != 0 && c_.EnvCapacity(seg) >= kEnvironmentParas * 16u) return;
    Environment env = c_.ReadEnvironment(seg);
    if (seg != 0 && rt().SetBlock(seg, kEnvironmentParas).Ok()) return;
    DosResult block = rt().AllocMem(kEnvironmentParas);
    if (!block.Ok()) return;
    if (!c_.WriteEnvironment(block.ax, env)) {
      rt().FreeBlock(block.ax);
      return;
    }
    memory().Write16(Linear{rt().Psp()} * 16 + 0x2C, block.ax);
    if (seg != 0) rt().FreeBlock(seg);
  }

  // --- Running commands ---

  void RunInternal(const CommandRow& row, const std::string& text) {
    std::vector<std::string> words = SplitArgs(text);
    if (!words.empty() && words[0] == "/?") {
      c_.Line(row.help);
      return;
    }
    Parameters p;
    if (CheckParameters(c_, row.rule, text, &p)) row.handler(c_, p);
  }

  // A command line: one command, or the commands of a pipe, with their
  // standard handles moved onto the files the line names. A remark is
  // never redirected.
  void Execute(const std::string& text, bool call = false) {
    std::string line = Trim(text);
    D().breakHit = 0;
    if (line.empty()) return;
    if (!HasRedirection(line) || ToUpper(FirstWord(line)) == "REM") {
      ExecuteCommand(line, call);
      return;
    }
    std::string error;
    std::vector<PipeStage> stages = SplitCommandLine(line, &error);
    if (stages.empty()) {
      c_.Line(error);
      return;
    }
    RunPipe(stages, call);
  }

  // --- Batch files ---

  // The running batch file's next line: shown first unless ECHO is off or
  // it starts with '@'; a label line does nothing.
  void RunBatchLine() {
    std::string line;
    if (!NextBatchLine(c_, &line)) return;
    std::string_view text = line;
    while (!text.empty() && static_cast<unsigned char>(text[0]) <= ' ') text.remove_prefix(1);
    bool quiet = text.starts_with("@");
    if (quiet) text.remove_prefix(1);
    if (text.starts_with(":")) return;
    std::string expanded = ExpandBatchLine(
        text, BatchParameters(c_), [this](std::string_view name) { return rt().GetEnv(name); });
    if (D().echoOn && !quiet && !Trim(expanded).empty()) {
      ShowPrompt();
      c_.Line(expanded);
    }
    Execute(expanded);
    if (D().breakHit && InBatch(c_)) AskToEndBatch();
  }

  void AskToEndBatch() {
    while (true) {
      c_.Out("Terminate batch job (Y/N)?");
      uint8_t key = static_cast<uint8_t>(std::toupper(c_.ConsoleKey()));
      if (key == 'Y' || key == 'N') {
        c_.Line(std::string(1, static_cast<char>(key)));
        if (key == 'Y') EndAllBatches(c_);
        break;
      }
      c_.Out("\r\n");
    }
    D().breakHit = 0;
  }

  // Each command of a pipe writes a temporary file that the next one reads
  // as its standard input; each file goes once it has been read.
  void RunPipe(const std::vector<PipeStage>& stages, bool call) {
    std::string previous;
    for (size_t i = 0; i < stages.size(); ++i) {
      const PipeStage& stage = stages[i];
      std::string next = i + 1 < stages.size() ? CreatePipeFile(c_) : std::string();
      bool ok = i + 1 == stages.size() || !next.empty();
      StandardHandles handles(c_);
      std::string input = stage.input.empty() ? previous : stage.input;
      if (ok && !input.empty()) ok = handles.Input(input);
      if (ok && !stage.output.empty()) {
        ok = handles.Output(stage.output, stage.append);
      } else if (ok && !next.empty()) {
        ok = handles.Output(next, false);
      }
      if (ok) ExecuteCommand(stage.command, call);
      handles.Restore();
      if (!previous.empty()) rt().Delete(previous);
      previous = next;
      if (!ok || c_.Stopped()) break;
    }
    if (!previous.empty()) rt().Delete(previous);
  }

  // One command. Blanks before a redirection stay part of it, as in DOS
  // ("ECHO hi > F" writes "hi " and a new line).
  void ExecuteCommand(const std::string& text, bool call) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
    std::string line = text.substr(start);
    if (line.empty()) return;
    std::string word = FirstWord(line);
    std::string upper = ToUpper(word);
    std::string rest = line.substr(word.size());

    if (upper.size() == 2 && std::isalpha(static_cast<unsigned char>(upper[0])) &&
        upper[1] == ':' && Trim(rest).empty()) {
      uint8_t drive = static_cast<uint8_t>(upper[0] - 'A');
      rt().SetDrive(drive);
      if (rt().GetDrive() != drive) c_.Line("Invalid drive specification");
      return;
    }
    for (const auto& row : CommandTable()) {
      std::string_view name = row.name;
      if (upper == name) {
        RunInternal(row, rest);
        return;
      }
      // CD\, CD.., ECHO., DIR\UTIL: the name runs straight into its argument.
      if (upper.size() > name.size() && upper.starts_with(name) &&
          (upper[name.size()] == '\\' || upper[name.size()] == '.')) {
        RunInternal(row, word.substr(name.size()) + rest);
        return;
      }
    }
    RunProgram(word, rest, call);
  }

  // The program or batch file a command word names: as given when it has a
  // path, otherwise in the current directory and then along PATH; .COM,
  // then .EXE, then .BAT when it has no extension.
  std::string FindProgram(const std::string& word) {
    std::string name = ToUpper(word);
    std::string base = BasePart(name);
    if (base.empty()) return {};
    std::vector<std::string> exts;
    size_t dot = base.find('.');
    if (dot == std::string::npos) {
      exts = {".COM", ".EXE", ".BAT"};
    } else {
      std::string ext = base.substr(dot + 1);
      if (ext != "COM" && ext != "EXE" && ext != "BAT") return {};
      exts = {""};
    }
    auto tryIn = [&](const std::string& dir) -> std::string {
      for (const auto& ext : exts) {
        std::string path = dir + name + ext;
        DosResult r = rt().GetAttributes(path);
        if (r.Ok() && !(r.ax & (kDirectory | kVolume))) return path;
      }
      return {};
    };
    if (name.find_first_of("\\:") != std::string::npos) return tryIn("");
    if (std::string found = tryIn(""); !found.empty()) return found;
    std::string path = rt().GetEnv("PATH");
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

  void RunProgram(const std::string& word, const std::string& tail, bool call) {
    std::string file = FindProgram(word);
    if (file.empty()) {
      c_.Line("Bad command or file name");
      return;
    }
    if (file.ends_with(".BAT")) {
      StartBatch(c_, c_.FullPath(file), word + tail, call);
      return;
    }
    D().runningChild = 1;
    DosResult r = rt().Exec(c_.FullPath(file), tail);
    D().runningChild = 0;
    rt().SetDta(c_.Field(offsetof(CommandData, dta)));
    if (!r.Ok()) {
      switch (r.ax) {
        case kFileNotFound:
        case kPathNotFound:
          c_.Line("Bad command or file name");
          break;
        case kNotEnoughMemory:
          c_.Line("Program too big to fit in memory");
          break;
        case kBadFormat:
          c_.Line("Invalid program file");
          break;
        case kAccessDenied:
          c_.Line("Access denied");
          break;
        default:
          c_.Line("Cannot run the program (DOS error " + std::to_string(r.ax) + ")");
      }
      return;
    }
    uint16_t exit = rt().ChildExitCode();
    D().errorLevel = static_cast<uint8_t>(exit);
    if ((exit >> 8) == 1) D().breakHit = 1;  // ended by Ctrl-C: a batch file asks
  }

  CommandContext c_;
};

}  // namespace

ProgramSpec CommandProgramSpec() {
  ProgramSpec programSpec = MakeSpec("COMMAND", kDataBytes, "DOS command prompt");
  programSpec.stackBytes = 0x1000;
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<Shell>(run); };
  return programSpec;
}

std::string ProgramFileName(const ProgramSpec& programSpec) {
  return programSpec.name + (programSpec.name == "COMMAND" ? ".COM" : ".EXE");
}

}  // namespace pc::programs
