// cpu-suite DIR: runs every case of the 80286 real-mode suite in DIR on the
// core and prints, per file, `NAME passed P failed F` and the file's first
// failure in full, then `total passed P failed F`.
//
// Cases named in the exclusions file (FILE IDX reason, one a line) and in the
// suite's own revocation list are skipped and counted apart. Exit status: 0
// when every case ran passed, 1 when one failed, 2 on a usage or read error,
// 77 when DIR does not exist (the test that runs the shared set is skipped).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "suite_case.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;
const std::string kSuffix = ".json.gz";

// The mask of the flags the chip leaves undefined for the form NAME
// ("F6.3": opcode F6h, reg field 3).
uint16_t FlagsMask(const nlohmann::json& metadata, const std::string& name) {
  const std::string opcode = name.substr(0, name.find('.'));
  const auto& opcodes = metadata.at("opcodes");
  if (!opcodes.contains(opcode)) return 0xFFFF;
  const nlohmann::json* entry = &opcodes[opcode];
  if (name.size() > opcode.size()) {
    const std::string reg = name.substr(opcode.size() + 1);
    if (!entry->contains("reg") || !(*entry)["reg"].contains(reg)) return 0xFFFF;
    entry = &(*entry)["reg"][reg];
  }
  return entry->value("flags-mask", uint16_t{0xFFFF});
}

// Lines of `path` without comments; a missing file is an empty list.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exclusionsPath = RINGPICK_CPU_SUITE_EXCLUSIONS;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--exclusions") {
    exclusionsPath = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 1) {
    std::cerr << "usage: cpu-suite [--exclusions FILE] DIR\n";
    return 2;
  }
  const fs::path dir = args[0];
  if (!fs::is_directory(dir)) {
    std::cout << "cpu-suite: " << dir.string() << " is not there; nothing to run\n";
    return kSkipped;
  }

  try {
    nlohmann::json metadata;
    std::ifstream(dir / "metadata.json") >> metadata;
    std::set<std::string> revoked;
    for (const auto& line : ReadLines(dir / "revocation_list.txt"))
      revoked.insert(line.substr(0, line.find(' ')));
    std::set<std::pair<std::string, int>> excluded;
    for (const auto& line : ReadLines(exclusionsPath)) {
      std::istringstream fields(line);
      std::string file;
      int idx = -1;
      if (fields >> file >> idx) excluded.insert({file, idx});
    }

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string file = entry.path().filename().string();
      if (file.size() > kSuffix.size() && file.ends_with(kSuffix)) {
        names.push_back(file.substr(0, file.size() - kSuffix.size()));
      }
    }
    std::sort(names.begin(), names.end());

    cpu_suite::CaseRunner runner;
    long totalPassed = 0;
    long totalFailed = 0;
    long skipped = 0;
    for (const auto& name : names) {
      const nlohmann::json cases = cpu_suite::ReadGzipJson((dir / (name + kSuffix)).string());
      const uint16_t mask = FlagsMask(metadata, name);
      long passed = 0;
      long failed = 0;
      std::string firstFailure;
      for (const auto& testCase : cases) {
        if (revoked.count(testCase.value("hash", "")) != 0 ||
            excluded.count({name, testCase.value("idx", -1)}) != 0) {
          ++skipped;
          continue;
        }
        const cpu_suite::CaseOutcome outcome = runner.Run(testCase, mask);
        if (outcome.passed) {
          ++passed;
        } else {
          if (failed == 0) firstFailure = outcome.report;
          ++failed;
        }
      }
      std::cout << name << " passed " << passed << " failed " << failed << "\n" << firstFailure;
      totalPassed += passed;
      totalFailed += failed;
    }
    if (skipped != 0) std::cout << "excluded or revoked " << skipped << "\n";
    std::cout << "total passed " << totalPassed << " failed " << totalFailed << "\n";
    return totalFailed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "cpu-suite: " << e.what() << "\n";
    return 2;
  }
}
