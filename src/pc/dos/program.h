// Built-in programs and the files that stand for them.
//
// A program file on a simulated drive carries a small header that names the
// built-in program it stands for and the sizes of its image, followed by the
// load module (the image's "code bytes"). DOS identifies a program by the
// file's content, not its name: RINGPICK.EXE copied to DIALER.EXE still runs.
// Each EXEC creates a new instance, so a resident copy and a later run are
// independent; what an instance keeps lives in its memory, not in C++.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/board/machine.h"

namespace pc {

// What EXEC hands a new run.
struct ProgramRun {
  Machine& machine;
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

class ProgramRegistry : public Component, public ProgramKeeper {
 public:
  void Add(ProgramSpec programSpec);
  const ProgramSpec* Find(std::string_view name) const;
  const std::vector<ProgramSpec>& All() const { return specs_; }

  // Keeps the instance of the run whose PSP is `psp` while the run has its
  // memory: a resident program's handlers outlive its Main.
  std::shared_ptr<Program> Keep(uint16_t psp, std::unique_ptr<Program> program);
  // The instance of the run at `psp`, or nullptr; code the run registers
  // holds it, so a handler that is still reachable keeps its program.
  std::shared_ptr<Program> Instance(uint16_t psp) const;
  std::shared_ptr<void> KeepAliveFor(uint16_t psp) const override { return Instance(psp); }
  // The run at `psp` lost its memory: the registry lets go of its instance,
  // which ends once none of its code is registered or running.
  void Release(uint16_t psp) { instances_.erase(psp); }
  size_t InstanceCount() const { return instances_.size(); }
  void PowerOn() override { instances_.clear(); }

 private:
  std::vector<ProgramSpec> specs_;
  std::map<uint16_t, std::shared_ptr<Program>> instances_;
};

}  // namespace pc
