// Runs a parsed script inside the machine, one step after the other, each as
// an event of the machine's own scheduler: key strokes go to the keyboard
// controller, checks read the screen, and the end of the script (or quit, or
// the first failed check) stops the machine with a MachineStop.
#pragma once

#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "console/screen_text.h"
#include "console/script.h"
#include "pc/board/machine.h"

namespace pc::console {

// What the front end needs of the machine: its clock, its keyboard, its screen.
class PcHost {
 public:
  virtual ~PcHost() = default;
  virtual Scheduler& Clock() = 0;
  virtual void FeedKeys(std::span<const uint8_t> scanCodes) = 0;
  // Every fed scan code has reached the keyboard interrupt.
  virtual bool KeysIdle() const = 0;
  // Keys the BIOS keyboard buffer still has room for (a host without one
  // takes any number).
  virtual int KeyBufferRoom() const { return std::numeric_limits<int>::max(); }
  // Keys waiting in the BIOS keyboard buffer.
  virtual int KeysBuffered() const { return 0; }
  // The tone the speaker sounds now, in Hz, or 0.
  virtual uint32_t ToneHz() const { return 0; }
  virtual TextScreen Screen() const = 0;
  // A count that moves whenever the screen may have changed; a host that
  // cannot tell moves it every time.
  virtual uint64_t ScreenChanges() { return ++screenLooks_; }
  // Writes the screen as a PNG picture; an error text, empty when written.
  virtual std::string Screenshot(const std::string& path) { return "no screenshots here: " + path; }

 private:
  uint64_t screenLooks_ = 0;
};

class ScriptRunner : public Component {
 public:
  // How often `until` looks at the screen (while the machine waits, only at
  // the first of these after its next event), and how long typed keys may take.
  static constexpr Micros kPollUs = 5 * kMicrosPerMs;
  static constexpr Micros kKeyPollUs = 1 * kMicrosPerMs;
  static constexpr Micros kKeysTimeoutUs = 60 * kMicrosPerSecond;

  // Exit codes of a script run.
  static constexpr int kPassed = 0;
  static constexpr int kFailed = 1;
  static constexpr int kBadScript = 2;
  static constexpr int kMachineFault = 3;

  ScriptRunner(PcHost& host, std::vector<ScriptStep> steps, std::ostream& out);

  // At power-on (and after a reboot, which clears every event) the current
  // step starts again from the beginning.
  void PowerOn() override;

  // The script ran to its end or to quit, or a check failed.
  bool Finished() const { return finished_; }
  int ExitCode() const { return exitCode_; }
  // The machine stopped by itself (its prompt was left): the script passes
  // when no step is left to run, else the first one left is reported.
  void ReportStoppedEarly();
  // A machine fault ended the run.
  void ReportFault(const std::string& what);

 private:
  void RunStep();
  void Advance();
  void PollUntil(Micros deadline);
  void PollKeys(Micros deadline);
  void FeedStrokes(const ScriptStep& step);
  [[noreturn]] void Fail(const std::string& why);
  [[noreturn]] void Stop(int exitCode);

  PcHost& host_;
  std::vector<ScriptStep> steps_;
  std::ostream& out_;
  size_t next_ = 0;
  bool fed_ = false;                  // the current step's keys began to go to the keyboard
  size_t strokesFed_ = 0;             // of the current step
  std::optional<uint64_t> lookedAt_;  // the screen's change count `until` last read
  bool finished_ = false;
  int exitCode_ = kPassed;
};

}  // namespace pc::console
