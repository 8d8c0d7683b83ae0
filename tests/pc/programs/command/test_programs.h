// Small programs the prompt's tests run: a filter and one that ends with a
// chosen exit code.
#pragma once

#include <cctype>
#include <memory>
#include <string>

#include "pc/programs/program_kit.h"
#include "pc/runtime/program.h"

namespace pc::test {

// UPCASE: standard input to standard output in capitals, to its end.
class Upcase : public Program {
 public:
  explicit Upcase(const ProgramRun& run)
      : rt_(programs::MakeRuntime(run, programs::DataBytesFor(kBuffer))) {}
  void Main() override {
    rt_.Start();
    FarPtr buffer = rt_.DataAt(Runtime::ProgramDataOffset());
    while (true) {
      DosResult r = rt_.Read(0, buffer, kBuffer);
      if (!r.Ok() || r.ax == 0) break;
      for (uint16_t i = 0; i < r.ax; ++i) {
        Linear at = buffer.ToLinear() + i;
        rt_.memory().Write8(at, static_cast<uint8_t>(std::toupper(rt_.memory().Read8(at))));
      }
      rt_.Write(1, buffer, r.ax);
    }
    rt_.Halt(0);
  }

 private:
  static constexpr uint16_t kBuffer = 64;
  Runtime rt_;
};

inline ProgramSpec UpcaseSpec() {
  ProgramSpec programSpec = programs::MakeSpec("UPCASE", programs::DataBytesFor(64), "test filter");
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<Upcase>(run); };
  return programSpec;
}

// EXIT3 [n]: a test program that ends with exit code 3 (or n).
class ExitWith : public Program {
 public:
  explicit ExitWith(const ProgramRun& run)
      : rt_(programs::MakeRuntime(run, programs::DataBytesFor(0))) {}
  void Main() override {
    rt_.Start();
    std::string arg = rt_.ParamStr(1);
    rt_.WriteLine("EXIT3 running");
    rt_.Halt(static_cast<uint8_t>(arg.empty() ? 3 : std::stoi(arg)));
  }

 private:
  Runtime rt_;
};

inline ProgramSpec ExitWithSpec() {
  ProgramSpec programSpec = programs::MakeSpec("EXIT3", programs::DataBytesFor(0), "test program");
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<ExitWith>(run); };
  return programSpec;
}

}  // namespace pc::test
