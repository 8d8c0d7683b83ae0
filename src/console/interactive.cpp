#include "console/interactive.h"

#include <chrono>
#include <cstdio>

#include "console/pacer.h"
#include "console/terminal.h"
#include "console/terminal_bell.h"
#include "console/terminal_input.h"
#include "pc/machine/errors.h"

namespace pc::console {
namespace {

// The terminal face: draws through curses and reads its keys.
class TerminalIo : public PacerIo {
 public:
  TerminalIo(Terminal& terminal, KeyDecoder decoder, Sound sound)
      : terminal_(terminal), input_(std::move(decoder)), sound_(sound) {}
  Micros WallUs() override {
    return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
  }
  void Read(HostInput& input) override {
    const Micros wall = WallUs();
    if (Terminal::StopRequested()) input.Quit();
    while (auto in = terminal_.Read()) input_.Feed(*in, wall, input);
    input_.Settle(wall, input);
    if (terminal_.TakeResized()) input.Redraw();
  }
  void WaitForInput(int timeoutMs, std::span<const int> fds) override {
    terminal_.WaitForInput(timeoutMs, fds);
  }
  bool InputPending() const override { return input_.EscapePending(); }
  void Render(const TextScreen& screen, std::string_view status) override {
    terminal_.Render(screen, input_.StatusLine(status), input_.ShortStatusLine());
  }
  void Beep() override {
    if (sound_ == Sound::On && bell_.Ring(WallUs())) terminal_.Bell();
  }

 private:
  Terminal& terminal_;
  TerminalInput input_;
  Sound sound_;
  TerminalBell bell_;
};

}  // namespace

int RunInteractive(Machine& machine, PcHost& host, const KeyResolver& keys,
                   WallClockPacer::StatusSource statusNote, Sound sound) {
  std::string fault;
  int code = 0;
  {
    Terminal terminal;
    KeyDecoder decoder;
    terminal.RegisterNamedKeys(decoder);
    TerminalIo io(terminal, std::move(decoder), sound);
    WallClockPacer pacer(io, host, keys);
    pacer.SetStatusSource(std::move(statusNote));
    code = RunPaced(machine, pacer, fault);
  }
  // Stopped by a signal: the exit status says which, as a shell's would.
  if (const int signal = Terminal::StopRequested()) code = 128 + signal;
  return FinishRun(code, fault);
}

}  // namespace pc::console
