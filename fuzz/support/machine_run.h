// The whole standard PC for the machine-level fuzz targets: booted afresh
// per run, headless, on a temporary drive C: that is put back to its filled
// state before each run, so one input's files never reach the next. After
// each run the PC must be whole: the memory control blocks walk to their
// end, every vector the platform set at power-on still leads to code, and
// drive C:'s folder holds only what DOS can see (and the drive's sidecars)
// besides the files the input put there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pc {
class Machine;
}

namespace ringpick::fuzz {

class MachineRun {
 public:
  MachineRun();
  ~MachineRun();
  MachineRun(const MachineRun&) = delete;
  MachineRun& operator=(const MachineRun&) = delete;

  // Drive C: as filled: the programs and the sample texts, nothing else.
  void ResetDrive();
  // A file in drive C:'s root (a host name without a separator).
  void PutFile(std::string_view name, std::string_view bytes);
  // Boots and runs the script; a machine fault or a bad script traps. Returns
  // the runner's exit code (0, or 1 when a check or wait failed).
  int Run(std::string_view script);

 private:
  void CheckMemory(pc::Machine& machine) const;
  void CheckDrive() const;

  std::filesystem::path root_;
  std::filesystem::path filled_;
  std::filesystem::path driveC_;
  std::vector<uint8_t> codeVectors_;  // the vectors that lead to code at power-on
  std::set<std::filesystem::path> putFiles_;
};

// One per process: building the filled drive costs more than a run.
MachineRun& SharedMachineRun();

// A script's `type` line that types `text` (bytes outside printable ASCII
// become blanks), ending in Enter when `enter` is set.
std::string TypeLine(std::string_view text, bool enter);

}  // namespace ringpick::fuzz
