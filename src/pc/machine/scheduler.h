// Deterministic virtual time in microseconds.
//
// Devices and the host side schedule events; events fire in time order (ties
// in the order they were scheduled) from inside the CPU's platform calls, so
// only one thing ever runs at a time and a headless run gives the same result
// every time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pc/machine/micros.h"

namespace pc {

// The interactive front end paces virtual time to the wall clock; headless
// runs leave it unset and go as fast as the host allows.
class TimePacer {
 public:
  virtual ~TimePacer() = default;
  // Called before virtual time moves to `target`; may block until the wall
  // clock catches up and may schedule events (key strokes) at `now` or later.
  virtual void BeforeAdvance(Micros now, Micros target) = 0;
};

class Scheduler {
 public:
  using EventId = uint64_t;
  using Callback = std::function<void()>;

  Micros Now() const { return now_; }

  EventId At(Micros when, Callback fn);
  EventId In(Micros delay, Callback fn) { return At(now_ + delay, std::move(fn)); }
  // An event nobody sees unless something waits on it (the timer tick): a
  // halted machine with only these due lets the front end sleep, and run the
  // time it slept in a burst afterwards. Order and timing are those of At.
  EventId AtBackground(Micros when, Callback fn);
  // Cancelling an event that already fired (or 0) does nothing.
  void Cancel(EventId id);

  bool HasEvents() const { return !events_.empty(); }
  // Time of the earliest event; only meaningful when HasEvents().
  Micros NextEventTime() const;
  // Time of the earliest event that is not a background one.
  std::optional<Micros> NextForegroundTime() const;
  // The CPU waits for the next event (HLT, a waiting loop), rather than
  // spending time on work: true while it moves time there.
  bool Halted() const { return halted_; }

  // Host file descriptors whose input the machine takes (a host serial
  // line): a front end that sleeps wakes when one becomes readable.
  void WatchFd(int fd);
  void UnwatchFd(int fd);
  std::span<const int> WatchedFds() const { return watchedFds_; }

  // Moves time forward by `delay`, running every event that falls due.
  void Advance(Micros delay);
  // Moves time to the earliest event and runs everything due then.
  // Returns false when nothing is scheduled.
  bool AdvanceToNextEvent();
  // Runs the events due at the current time.
  void RunDue();

  // Counts events run so far; waiting code compares it to see whether
  // anything happened since it last looked.
  uint64_t EventsRun() const { return eventsRun_; }

  void SetPacer(TimePacer* pacer) { pacer_ = pacer; }
  void Reset();

 private:
  void MoveTo(Micros target);
  EventId Add(Micros when, Callback fn, bool background);

  struct Key {
    Micros when;
    EventId id;
    friend bool operator<(const Key& a, const Key& b) {
      return a.when != b.when ? a.when < b.when : a.id < b.id;
    }
  };
  Micros now_ = 0;
  EventId nextId_ = 1;
  uint64_t eventsRun_ = 0;
  struct Event {
    Callback fn;
    bool background;
  };
  std::map<Key, Event> events_;
  std::map<EventId, Micros> whenById_;
  TimePacer* pacer_ = nullptr;
  bool halted_ = false;
  std::vector<int> watchedFds_;
};

}  // namespace pc
