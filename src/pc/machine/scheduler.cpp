#include "pc/machine/scheduler.h"

namespace pc {

Scheduler::EventId Scheduler::At(Micros when, Callback fn) {
  if (when < now_) when = now_;
  EventId id = nextId_++;
  events_.emplace(Key{when, id}, std::move(fn));
  whenById_.emplace(id, when);
  return id;
}

void Scheduler::Cancel(EventId id) {
  auto it = whenById_.find(id);
  if (it == whenById_.end()) return;
  events_.erase(Key{it->second, id});
  whenById_.erase(it);
}

Micros Scheduler::NextEventTime() const { return events_.begin()->first.when; }

void Scheduler::RunDue() {
  while (!events_.empty() && events_.begin()->first.when <= now_) {
    auto node = events_.extract(events_.begin());
    whenById_.erase(node.key().id);
    ++eventsRun_;
    node.mapped()();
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
  MoveTo(now_ + delay);
  RunDue();
}

bool Scheduler::AdvanceToNextEvent() {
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
