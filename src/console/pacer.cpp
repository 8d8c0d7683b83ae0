#include "console/pacer.h"

#include <algorithm>
#include <cstdio>

#include "pc/machine/errors.h"

namespace pc::console {
namespace {

int CeilMs(Micros us) {
  return static_cast<int>((us + kMicrosPerMs - 1) / kMicrosPerMs);
}

}  // namespace

WallClockPacer::WallClockPacer(PacerIo& io, PcHost& host, const KeyResolver& keys)
    : io_(io), host_(host), queue_(host, keys) {
  const Micros wall = io_.WallUs();
  clock_.Rebase(wall, 0);
  nextService_ = wall;
  nextFrame_ = wall;
}

void WallClockPacer::SetStatusExtra(std::string text) {
  statusExtra_ = std::move(text);
}

std::string WallClockPacer::Status() const {
  const std::string extra = statusSource_ ? statusSource_() : statusExtra_;
  if (pasteNote_.empty()) return extra;
  return extra.empty() ? pasteNote_ : extra + "  " + pasteNote_;
}

void WallClockPacer::Typed() {
  pasteNote_.clear();
  Touched();
}

void WallClockPacer::Key(const KeyCombo& combo) {
  queue_.PushCombo(combo);
  Typed();
}

void WallClockPacer::Strokes(std::vector<uint8_t> scanCodes) {
  queue_.Push(std::move(scanCodes));
  Typed();
}

void WallClockPacer::Paste(std::string_view text) {
  queue_.PushText(text);
  Typed();
}

void WallClockPacer::WatchSpeaker() {
  const uint32_t hz = host_.ToneHz();
  const bool started = hz != 0 && toneHz_ == 0;
  toneHz_ = hz;
  if (!started) return;
  io_.Beep();
  // A program refusing a pasted key beeps once it has taken it: the line has
  // begun and the buffer is empty. A tone while the paste waits for the
  // program to read (a pop-up's own sounds as it ends) is no refusal.
  if (!queue_.PastedLineBegun() || host_.KeysBuffered() > 0) return;
  if (const size_t dropped = queue_.DropPastedLine()) {
    pasteNote_ = "paste: the line was full, " + std::to_string(dropped) + " characters dropped";
  }
}

void WallClockPacer::Rebase(Micros virtualNow) {
  clock_.Rebase(io_.WallUs(), virtualNow);
  catchUpTo_ = 0;
  lastActivity_ = virtualNow;
}

void WallClockPacer::BeforeAdvance(Micros now, Micros target) {
  // A reboot starts virtual time at 0 again.
  if (clock_.Rewound(now)) Rebase(now);
  WatchSpeaker();
  // The time an idle sleep went through runs without waiting or serving.
  if (target <= catchUpTo_) return;
  if (queue_.Pump()) return;
  Micros wall = io_.WallUs();
  if (wall >= nextService_ && Service(wall)) return;
  const Micros virtualUs = clock_.VirtualUs(target);
  Micros wallUs = clock_.WallUs(wall);
  if (wallUs > virtualUs + kMaxLagUs) {
    Rebase(target);
    return;
  }
  if (virtualUs <= wallUs + kAheadUs) return;
  if (MayIdle(now, target)) {
    IdleWait(now);
    return;
  }
  // Ahead of the wall clock: wait for it, serving input and the screen.
  while (virtualUs > wallUs) {
    Micros sleepUs = std::min<Micros>(virtualUs - wallUs, 10 * kMicrosPerMs);
    io_.WaitForInput(CeilMs(sleepUs), host_.Clock().WatchedFds());
    wall = io_.WallUs();
    if (Service(wall)) return;
    wallUs = clock_.WallUs(wall);
  }
}

// Nothing a person could see happens before `target`, and nobody is waiting
// on the host: the PC is halted with only background events due, no keys
// wait, and nothing was typed or changed on the screen for a while.
bool WallClockPacer::MayIdle(Micros now, Micros target) const {
  if (!host_.Clock().Halted() || !queue_.Empty() || io_.InputPending() || redraw_) return false;
  if (now < lastActivity_ + kQuietUs) return false;
  auto foreground = host_.Clock().NextForegroundTime();
  return !foreground || *foreground > target;
}

void WallClockPacer::IdleWait(Micros now) {
  Scheduler& clock = host_.Clock();
  Micros wake = now + kIdleSleepUs;
  if (auto foreground = clock.NextForegroundTime()) wake = std::min(wake, *foreground);
  const Micros wakeWall = clock_.WallAt(wake);
  Micros wall = io_.WallUs();
  if (wakeWall > wall) io_.WaitForInput(CeilMs(wakeWall - wall), clock.WatchedFds());
  wall = io_.WallUs();
  catchUpTo_ = std::min(clock_.VirtualAt(wall), wake);
  // Input that woke the sleep is read once the burst has caught up.
  nextService_ = wall;
}

// Reads input and hands the screen to the face when it changed. True when
// keys went to the keyboard.
bool WallClockPacer::Service(Micros wall) {
  nextService_ = wall + kInputCheckUs;
  io_.Read(*this);
  if (quit_) throw MachineStop(0);
  const bool fed = queue_.Pump();
  if (redraw_ || wall >= nextFrame_) {
    nextFrame_ = wall + kFrameUs;
    TextScreen screen = host_.Screen();
    std::string status = Status();
    if (redraw_ || !shown_ || screen != *shown_ || status != shownStatus_) {
      io_.Render(screen, status);
      shown_ = std::move(screen);
      shownStatus_ = std::move(status);
      redraw_ = false;
      Touched();
    }
  }
  return fed;
}

int RunPaced(Machine& machine, WallClockPacer& pacer, std::string& fault) {
  machine.scheduler().SetPacer(&pacer);
  int code = 0;
  try {
    code = machine.Run();
  } catch (const MachineFault& f) {
    fault = f.what();
  }
  machine.scheduler().SetPacer(nullptr);
  return code;
}

int FinishRun(int code, const std::string& fault) {
  if (fault.empty()) return code;
  std::fprintf(stderr, "ringpick-pc: machine fault: %s\n", fault.c_str());
  return ScriptRunner::kMachineFault;
}

}  // namespace pc::console
