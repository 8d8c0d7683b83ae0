#include "pc/machine/scheduler.h"

#include <algorithm>

namespace pc {
namespace {

// Whether the CPU waits or works, for as long as one move of time lasts.
class HaltedScope {
 public:
  HaltedScope(bool& flag, bool value) : flag_(flag), was_(flag) { flag_ = value; }
  ~HaltedScope() { flag_ = was_; }
  HaltedScope(const HaltedScope&) = delete;
  HaltedScope& operator=(const HaltedScope&) = delete;

 private:
  bool& flag_;
  bool was_;
};

}  // namespace

Scheduler::EventId Scheduler::Add(Micros when, Callback fn, bool background) {
  if (when < now_) when = now_;
  EventId id = nextId_++;
  events_.emplace(Key{when, id}, Event{std::move(fn), background});
  whenById_.emplace(id, when);
  return id;
}

Scheduler::EventId Scheduler::At(Micros when, Callback fn) {
  return Add(when, std::move(fn), false);
}

Scheduler::EventId Scheduler::AtBackground(Micros when, Callback fn) {
  return Add(when, std::move(fn), true);
}

void Scheduler::Cancel(EventId id) {
  auto it = whenById_.find(id);
  if (it == whenById_.end()) return;
  events_.erase(Key{it->second, id});
  whenById_.erase(it);
}

Micros Scheduler::NextEventTime() const {
  return events_.begin()->first.when;
}

std::optional<Micros> Scheduler::NextForegroundTime() const {
  for (const auto& [key, event] : events_) {
    if (!event.background) return key.when;
  }
  return std::nullopt;
}

void Scheduler::WatchFd(int fd) {
  if (std::find(watchedFds_.begin(), watchedFds_.end(), fd) == watchedFds_.end())
    watchedFds_.push_back(fd);
}

void Scheduler::UnwatchFd(int fd) {
  std::erase(watchedFds_, fd);
}

void Scheduler::RunDue() {
  while (!events_.empty() && events_.begin()->first.when <= now_) {
    auto node = events_.extract(events_.begin());
    whenById_.erase(node.key().id);
    ++eventsRun_;
    node.mapped().fn();
  }
}

void Scheduler::MoveTo(Micros target) {
  // Events may schedule further events; each runs at its own time.
  while (true) {
    if (pacer_) pacer_->BeforeAdvance(now_, target);
    if (events_.empty() || events_.begin()->first.when > target) break;
    Micros next = events_.begin()->first.when;
    if (next > now_) now_ = next;
    RunDue();
  }
  if (target > now_) now_ = target;
}

void Scheduler::Advance(Micros delay) {
  HaltedScope busy(halted_, false);
  MoveTo(now_ + delay);
  RunDue();
}

bool Scheduler::AdvanceToNextEvent() {
  HaltedScope halted(halted_, true);
  if (pacer_ && events_.empty()) pacer_->BeforeAdvance(now_, now_);
  if (events_.empty()) return false;
  MoveTo(events_.begin()->first.when);
  return true;
}

void Scheduler::Reset() {
  events_.clear();
  whenById_.clear();
  now_ = 0;
}

}  // namespace pc
