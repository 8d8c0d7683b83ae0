#include "console/script_runner.h"

#include <algorithm>

#include "pc/machine/errors.h"

namespace pc::console {

ScriptRunner::ScriptRunner(PcHost& host, std::vector<ScriptStep> steps, std::ostream& out)
    : host_(host), steps_(std::move(steps)), out_(out) {}

void ScriptRunner::PowerOn() {
  if (finished_) return;
  // Keys already fed are not typed again: Ctrl+Alt+Del would reboot for ever.
  if (fed_ && next_ < steps_.size()) {
    fed_ = false;
    ++next_;
  }
  host_.Clock().In(0, [this] { RunStep(); });
}

void ScriptRunner::Stop(int exitCode) {
  finished_ = true;
  exitCode_ = exitCode;
  out_.flush();
  throw MachineStop(exitCode);
}

void ScriptRunner::Fail(const std::string& why) {
  const ScriptStep& step = steps_[next_];
  out_ << "line " << step.line << ": " << step.source << ": " << why << "\n"
       << FormatScreen(host_.Screen());
  Stop(kFailed);
}

void ScriptRunner::Advance() {
  fed_ = false;
  ++next_;
  RunStep();
}

void ScriptRunner::RunStep() {
  if (next_ >= steps_.size()) Stop(kPassed);
  const ScriptStep& step = steps_[next_];
  switch (step.kind) {
    case StepKind::Type:
    case StepKind::Key:
      strokesFed_ = 0;
      PollKeys(host_.Clock().Now() + kKeysTimeoutUs);
      return;
    case StepKind::Wait:
      host_.Clock().In(step.timeoutUs, [this] { Advance(); });
      return;
    case StepKind::Until:
      lookedAt_.reset();
      PollUntil(host_.Clock().Now() + step.timeoutUs);
      return;
    case StepKind::Expect:
      if (!Shows(host_.Screen(), step.text)) Fail("not on the screen");
      break;
    case StepKind::Absent:
      if (Shows(host_.Screen(), step.text)) Fail("on the screen");
      break;
    case StepKind::ExpectRow: {
      TextScreen screen = host_.Screen();
      if (step.row > screen.rows) {
        Fail("the screen has " + std::to_string(screen.rows) + " rows");
      }
      if (RowBytes(screen, step.row).find(step.text) == std::string::npos) {
        Fail("not in row " + std::to_string(step.row));
      }
      break;
    }
    case StepKind::Screen:
      out_ << FormatScreen(host_.Screen());
      break;
    case StepKind::Attr: {
      TextScreen screen = host_.Screen();
      auto attrs = FormatAttrs(screen, step.row, step.column, step.count);
      if (!attrs) {
        Fail("outside the " + std::to_string(screen.columns) + "x" + std::to_string(screen.rows) +
             " screen");
      }
      out_ << *attrs << "\n";
      break;
    }
    case StepKind::Screenshot:
      if (auto error = host_.Screenshot(step.text); !error.empty()) Fail(error);
      break;
    case StepKind::Quit:
      Stop(kPassed);
  }
  // Checks take no time; the next step follows as its own event so that a
  // long script never nests deeply on the host stack.
  host_.Clock().In(0, [this] { Advance(); });
}

void ScriptRunner::PollUntil(Micros deadline) {
  const uint64_t changes = host_.ScreenChanges();
  if (changes != lookedAt_) {
    lookedAt_ = changes;
    if (Shows(host_.Screen(), steps_[next_].text)) {
      Advance();
      return;
    }
  }
  Scheduler& clock = host_.Clock();
  const Micros now = clock.Now();
  if (now >= deadline) {
    Fail("not shown within " + std::to_string(steps_[next_].timeoutUs / kMicrosPerMs) + " ms");
  }
  // A machine that waits changes nothing before its next event: the looks
  // until then would all see this screen, so the next one is the first after it.
  Micros at = now + kPollUs;
  if (clock.Halted() && clock.HasEvents() && clock.NextEventTime() > at) {
    at += (clock.NextEventTime() - at + kPollUs - 1) / kPollUs * kPollUs;
  }
  clock.At(std::min(at, deadline), [this, deadline] { PollUntil(deadline); });
}

void ScriptRunner::PollKeys(Micros deadline) {
  const ScriptStep& step = steps_[next_];
  if (host_.KeysIdle()) {
    if (strokesFed_ == step.strokeEnds.size()) {
      Advance();
      return;
    }
    FeedStrokes(step);
  }
  if (host_.Clock().Now() >= deadline) Fail("the keyboard did not take the keys");
  host_.Clock().In(kKeyPollUs, [this, deadline] { PollKeys(deadline); });
}

// As many strokes as the BIOS keyboard buffer has room for: keys that a
// busy program does not read wait here, as a typist waits, instead of
// overflowing the buffer. Called with the keyboard idle, so every stroke fed
// before has reached the buffer (or the program).
void ScriptRunner::FeedStrokes(const ScriptStep& step) {
  const int room = host_.KeyBufferRoom();
  if (room <= 0) return;
  const size_t count = std::min(step.strokeEnds.size() - strokesFed_, static_cast<size_t>(room));
  const size_t from = strokesFed_ == 0 ? 0 : step.strokeEnds[strokesFed_ - 1];
  strokesFed_ += count;
  const size_t to = step.strokeEnds[strokesFed_ - 1];
  host_.FeedKeys(std::span<const uint8_t>(step.scanCodes).subspan(from, to - from));
  fed_ = true;
}

void ScriptRunner::ReportStoppedEarly() {
  if (finished_) return;
  finished_ = true;
  // The machine stops by itself when its prompt is left (EXIT at the first
  // prompt). Keys that did so have run their step even while the last break
  // codes are still on their way; only a step after them cannot run.
  size_t pending = fed_ ? next_ + 1 : next_;
  if (pending >= steps_.size() || steps_[pending].kind == StepKind::Quit) {
    exitCode_ = kPassed;
    return;
  }
  exitCode_ = kFailed;
  out_ << "line " << steps_[pending].line << ": " << steps_[pending].source
       << ": the machine stopped before this step\n"
       << FormatScreen(host_.Screen());
}

void ScriptRunner::ReportFault(const std::string& what) {
  finished_ = true;
  exitCode_ = kMachineFault;
  out_ << "machine fault: " << what;
  if (next_ < steps_.size()) out_ << " (at script line " << steps_[next_].line << ")";
  out_ << "\n" << FormatScreen(host_.Screen());
}

}  // namespace pc::console
