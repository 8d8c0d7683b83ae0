#include "pc/dos/program_registry.h"

namespace pc {

void ProgramRegistry::Add(ProgramSpec programSpec) {
  specs_.push_back(std::move(programSpec));
}

const ProgramSpec* ProgramRegistry::Find(std::string_view name) const {
  for (const auto& s : specs_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::shared_ptr<Program> ProgramRegistry::Keep(uint16_t psp, std::unique_ptr<Program> program) {
  std::shared_ptr<Program> kept = std::move(program);
  instances_[psp] = kept;
  return kept;
}

std::shared_ptr<Program> ProgramRegistry::Instance(uint16_t psp) const {
  auto it = instances_.find(psp);
  return it == instances_.end() ? nullptr : it->second;
}

}  // namespace pc
