// The host core every face of ringpick-pc shares: virtual time paced to the
// wall clock, the key queue paced to the BIOS keyboard buffer, the screen
// handed to the face when it changed, and an idle PC that costs the host
// nothing. A face (the terminal, a web page) only renders and reads input.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_queue.h"
#include "console/pace_clock.h"
#include "console/screen_text.h"
#include "console/script.h"
#include "console/script_runner.h"
#include "pc/machine/scheduler.h"

namespace pc::console {

// What a face hands the core. Keys go through the key queue, so a burst of
// them (a paste) reaches the PC as fast as it can take them and no faster.
class HostInput {
 public:
  virtual ~HostInput() = default;
  // A PC key by name with modifiers ("d" with Ctrl+Alt).
  virtual void Key(const KeyCombo& combo) = 0;
  // One stroke as ready scan codes (set 1, make and break).
  virtual void Strokes(std::vector<uint8_t> scanCodes) = 0;
  // Text typed as a US keyboard types it; \n and \r\n are Enter.
  virtual void Paste(std::string_view text) = 0;
  // Leave ringpick-pc.
  virtual void Quit() = 0;
  // Render at once even when the PC's screen did not change (a resize, a
  // face's own status that changed).
  virtual void Redraw() = 0;
};

// A face: its wall clock, its input, its rendering.
class PacerIo {
 public:
  virtual ~PacerIo() = default;
  // Wall time in microseconds from any fixed start.
  virtual Micros WallUs() = 0;
  // Hands whatever input has arrived to `input`, without waiting.
  virtual void Read(HostInput& input) = 0;
  // Waits at most `timeoutMs` (less when input, a resize or a readable byte
  // on one of `fds` arrives).
  virtual void WaitForInput(int timeoutMs, std::span<const int> fds) = 0;
  // The face holds input that completes by itself after a short wait (a lone
  // ESC that may start a sequence): the core keeps reading every few ms.
  virtual bool InputPending() const { return false; }
  // Called when the screen or the status changed, at most about 30 times a
  // second, and when Redraw was asked for. `status` is the core's part of the
  // status line (often empty).
  virtual void Render(const TextScreen& screen, std::string_view status) = 0;
  // The speaker began a tone (a beep); a face that plays the tones itself
  // need not answer.
  virtual void Beep() {}
};

class WallClockPacer : public TimePacer, public HostInput {
 public:
  static constexpr Micros kFrameUs = 33 * kMicrosPerMs;
  static constexpr Micros kInputCheckUs = 5 * kMicrosPerMs;
  static constexpr Micros kAheadUs = PaceClock::kAheadUs;
  static constexpr Micros kMaxLagUs = PaceClock::kMaxLagUs;
  // A halted PC with nothing but background events due (timer ticks) and
  // nothing seen or typed for this long lets the host sleep...
  static constexpr Micros kQuietUs = 2 * kMicrosPerSecond;
  // ...until input, the next foreground event, or at most this long; then
  // the ticks it slept through run in a burst, so the PC's clock keeps step.
  static constexpr Micros kIdleSleepUs = 1 * kMicrosPerSecond;

  WallClockPacer(PacerIo& io, PcHost& host, const KeyResolver& keys);

  // What the machine has to say on the face's status line (a line's pty
  // path); "" for nothing. The face adds its own name and hints.
  void SetStatusExtra(std::string text);
  // Or asked anew for each frame (a line that went away shows at once).
  using StatusSource = std::function<std::string()>;
  void SetStatusSource(StatusSource source) { statusSource_ = std::move(source); }
  std::string Status() const;

  // Blocks until the wall clock reaches `target`; returns early when keys went
  // to the keyboard, so that time stops at them. Quit throws MachineStop.
  // A tone that starts is the face's Beep; one that starts while a paste is
  // being typed drops the rest of the pasted line, which the program would
  // refuse with a beep a key, and says so in the status.
  void BeforeAdvance(Micros now, Micros target) override;

  // HostInput, for the face.
  void Key(const KeyCombo& combo) override;
  void Strokes(std::vector<uint8_t> scanCodes) override;
  void Paste(std::string_view text) override;
  void Quit() override { quit_ = true; }
  void Redraw() override { redraw_ = true; }

  const KeyQueue& Queue() const { return queue_; }

 private:
  void Rebase(Micros virtualNow);
  bool Service(Micros wall);
  bool MayIdle(Micros now, Micros target) const;
  void IdleWait(Micros now);
  void Touched() { lastActivity_ = clock_.LastNow(); }
  void Typed();
  void WatchSpeaker();

  PacerIo& io_;
  PcHost& host_;
  KeyQueue queue_;
  std::string statusExtra_;
  StatusSource statusSource_;
  std::string pasteNote_;  // what the last paste lost, until the next input
  uint32_t toneHz_ = 0;
  std::optional<TextScreen> shown_;
  std::string shownStatus_;
  bool quit_ = false;
  bool redraw_ = true;
  PaceClock clock_;
  Micros nextService_ = 0;
  Micros nextFrame_ = 0;
  Micros lastActivity_ = 0;  // virtual time of the last key or change seen
  Micros catchUpTo_ = 0;     // virtual time an idle sleep left to run at once
};

// Runs the machine paced by `pacer` until it stops. A machine fault ends the
// run with its message in `fault`, for the face to report once its own
// screen is given back (FinishRun).
int RunPaced(Machine& machine, WallClockPacer& pacer, std::string& fault);
// The process's exit code: `code`, or 3 after a fault, reported on standard error.
int FinishRun(int code, const std::string& fault);

}  // namespace pc::console
