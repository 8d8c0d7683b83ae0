// The program interface: what a built-in program implements, how EXEC
// creates a run of it, and the file that stands for it on a drive.
//
// A program file on a simulated drive carries a small header that names the
// built-in program it stands for and the sizes of its image, followed by the
// load module (the image's "code bytes"). DOS identifies a program by the
// file's content, not its name: RINGPICK.EXE copied to DIALER.EXE still runs.
// Each EXEC creates a new instance, so a resident copy and a later run are
// independent; what an instance keeps lives in its memory, not in C++.
//
// Nothing here knows the board: a run is handed the platform's face for
// programs, so a program stands on the same floor as machine code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/machine/program_platform.h"

namespace pc {

// What EXEC hands a new run.
struct ProgramRun {
  ProgramPlatform& platform;
  uint16_t psp;          // its program segment prefix
  uint16_t loadSegment;  // first paragraph of the load module (psp + 10h)
  std::string path;      // full path of the program file, as DOS found it
};

class Program {
 public:
  virtual ~Program() = default;
  // Entered at the program's start address with DS = ES = PSP and SS:SP at
  // the stack DOS set up (the top of the stack area that follows the load
  // module). Returning ends the run with exit code 0, as DOS function 4Ch
  // would; most programs end through their run time's Halt instead.
  virtual void Main() = 0;
};

struct ProgramSpec {
  std::string name;                      // 1 to 8 characters, upper case
  uint16_t loadParagraphs = 0x100;       // load module: code and data
  uint16_t stackBytes = 0x2000;          // stack right after the load module
  uint16_t minExtraParagraphs = 0;       // heap needed beyond load module and stack
  uint16_t maxExtraParagraphs = 0xFFFF;  // FFFF: the whole largest block
  std::string description;
  std::function<std::unique_ptr<Program>(const ProgramRun&)> create;
};

struct ProgramHeader {
  std::string name;
  uint16_t loadParagraphs = 0;
  uint16_t stackBytes = 0;
  uint16_t minExtraParagraphs = 0;
  uint16_t maxExtraParagraphs = 0;
};

constexpr size_t kProgramHeaderBytes = 32;

// The whole file: header, then the load module.
std::vector<uint8_t> MakeProgramFile(const ProgramSpec& programSpec);
// The header of a program file, or nothing when the bytes are not one.
std::optional<ProgramHeader> ReadProgramHeader(std::span<const uint8_t> file);

}  // namespace pc
