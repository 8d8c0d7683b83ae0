// One recorded case of the 80286 real-mode suite: loading it onto a flat bus,
// running the core until the HLT that ends it, and comparing the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cpu_suite {

struct CaseOutcome {
  bool passed = false;
  std::string report;  // the case in full, when it failed
};

// Runs `testCase` (one element of a suite file) with the opcode's flags mask.
// The bus is left as it was found (all zero).
class CaseRunner {
 public:
  CaseRunner();
  ~CaseRunner();
  CaseOutcome Run(const nlohmann::json& testCase, uint16_t flagsMask);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The gzipped JSON file at `path`; throws std::runtime_error when unreadable.
nlohmann::json ReadGzipJson(const std::string& path);

}  // namespace cpu_suite
