// What COMMAND's built-in commands share: the shell's data segment, its
// console, its environment and the path and search helpers, handed to each
// command's handler as one CommandContext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/programs/program_kit.h"

namespace pc::programs::command {

// A running batch file: where its next line starts and its parameters.
struct BatchFrame {
  uint8_t path[80];     // the full path, ASCIIZ
  uint8_t params[128];  // the command that started it (%0 first), ASCIIZ
  Le32 position;        // where the next line starts
  uint8_t shift;        // SHIFTs so far
};
static_assert(MemoryRecord<BatchFrame>);

inline constexpr int kBatchDepth = 8;  // CALLs within CALLs

// What the shell keeps between commands, in its data segment.
struct CommandData {
  uint8_t input[2 + 128];  // DOS 0Ah buffer: size, count, text, CR
  uint8_t dta[128];
  uint8_t copyBuffer[4096];
  uint8_t breakHit;      // Ctrl-C since the command began
  uint8_t reading;       // waiting in DOS 0Ah for the command line
  uint8_t runningChild;  // inside EXEC
  uint8_t echoOn;
  Le16 errorLevel;
  BatchFrame batch[kBatchDepth];  // the running batch file on top
  uint8_t batchDepth;
  uint8_t echoBeforeBatch;  // ECHO at the prompt, back once the batch files end
  uint8_t inFor;            // running the command of a FOR
};
static_assert(MemoryRecord<CommandData>);

inline constexpr uint16_t kDataBytes = DataBytesFor(sizeof(CommandData));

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
  kFileExists = 80,
};

bool HasWildcards(std::string_view s);
// The directory part of a path, with its final backslash or colon.
std::string DirPart(std::string_view path);
std::string BasePart(std::string_view path);
// A name in the 11-character FCB form, '*' spread to '?'.
std::string ToFcb(std::string_view name);
// REN and COPY targets: '?' keeps the source's character, anything else
// replaces it, as DOS applies a wildcard name to another.
std::string ApplyPattern(std::string_view name, std::string_view pattern);
// The command word a line starts with: up to a blank or one of "/;,=+".
std::string FirstWord(std::string_view line);
// A command's parameters as words; a switch starts a word of its own.
std::vector<std::string> SplitArgs(std::string_view rest);

struct Environment {
  std::vector<std::string> strings;
  bool hasPath = false;  // the owner's program path after the strings
  std::string path;
};

// A directory entry as FindFirst and FindNext leave it in the DTA.
struct Found {
  std::string name;
  uint8_t attributes;
  uint16_t time;
  uint16_t date;
  uint32_t size;
};

class CommandContext {
 public:
  explicit CommandContext(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  Runtime& rt() { return rt_; }
  Processor& cpu() { return rt_.cpu(); }
  Memory& memory() { return rt_.memory(); }
  CommandData& D() { return rt_.memory().Ref<CommandData>(Field(0)); }
  FarPtr Field(size_t offset) {
    return rt_.DataAt(static_cast<uint16_t>(Runtime::ProgramDataOffset() + offset));
  }

  // --- Console ---
  void Out(std::string_view text) { rt_.Write(text); }
  void Line(std::string_view text) { rt_.WriteLine(text); }
  // Inside a critical-error handler only functions 01h-0Ch may be used.
  void ConsoleOut(std::string_view text);
  uint8_t ConsoleKey();
  // A line from standard input, through DOS 0Ah (up to 127 characters):
  // typed at the keyboard unless input is redirected.
  std::string ReadInput();
  // Standard input is the keyboard (CON), not a file or another device.
  bool InputIsConsole();
  // Waits for a key (an extended key counts once). False when Ctrl-C came
  // instead.
  bool WaitKey();
  bool BiosPresent() { return !memory().Vector(0x10).IsNull(); }
  std::pair<int, int> CursorRowColumn();
  // Ctrl-C since the command began: the command stops.
  bool Stopped() { return D().breakHit != 0; }

  // --- Environment ---
  uint16_t EnvSegment() { return rt_.EnvironmentSegment(); }
  uint32_t EnvCapacity(uint16_t seg);
  Environment ReadEnvironment(uint16_t seg);
  bool WriteEnvironment(uint16_t seg, const Environment& env);
  // Sets or (with an empty value) removes a variable; false when it does not fit.
  bool SetVariable(const std::string& name, const std::string& value);

  // --- Running ---
  // How IF, FOR and CALL run a command line: the shell's own way, with
  // `call` starting a batch file on top of the running one.
  using LineRunner = std::function<void(const std::string& line, bool call)>;
  void SetLineRunner(LineRunner run) { run_ = std::move(run); }
  void RunLine(const std::string& line, bool call = false) { run_(line, call); }

  // --- Paths ---
  // The full path of a DOS path, as DOS would resolve it, for messages and
  // for telling whether two names are one file.
  std::string FullPath(std::string_view path);
  std::vector<Found> FindAll(std::string_view pattern, uint16_t attributes);
  bool IsDirectory(std::string_view path);
  // A DIR, DEL or ATTRIB argument as a search pattern.
  std::string SearchPattern(std::string programSpec);

 private:
  Runtime rt_;
  LineRunner run_;
};

}  // namespace pc::programs::command
