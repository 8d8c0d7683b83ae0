// The programs a PC carries and the instances of their runs: DOS's EXEC
// finds a program here by the name its file's header gives, and the registry
// keeps a run's instance while the run has its memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/board/machine.h"
#include "pc/runtime/program.h"

namespace pc {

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
