#include "console/interactive.h"

#include <chrono>
#include <cstdio>

#include "console/pacer.h"
#include "console/terminal.h"
#include "pc/machine/errors.h"

namespace pc::console {
namespace {

class TerminalIo : public PacerIo {
 public:
  explicit TerminalIo(Terminal& terminal) : terminal_(terminal) {}
  Micros WallUs() override {
    return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
  }
  std::optional<TermInput> Read() override { return terminal_.Read(); }
  void WaitForInput(int timeoutMs) override { terminal_.WaitForInput(timeoutMs); }
  void Render(const TextScreen& screen, std::string_view status) override {
    terminal_.Render(screen, status);
  }

 private:
  Terminal& terminal_;
};

}  // namespace

int RunInteractive(Machine& machine, PcHost& host, const KeyResolver& keys,
                   std::string_view statusNote) {
  std::string fault;
  int code = 0;
  {
    Terminal terminal;
    TerminalIo io(terminal);
    KeyDecoder decoder;
    terminal.RegisterNamedKeys(decoder);
    WallClockPacer pacer(io, host, keys, std::move(decoder), statusNote);
    machine.scheduler().SetPacer(&pacer);
    try {
      code = machine.Run();
    } catch (const MachineFault& f) {
      fault = f.what();
    }
    machine.scheduler().SetPacer(nullptr);
  }
  if (!fault.empty()) {
    std::fprintf(stderr, "ringpick-pc: machine fault: %s\n", fault.c_str());
    return ScriptRunner::kMachineFault;
  }
  return code;
}

}  // namespace pc::console
