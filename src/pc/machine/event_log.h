// What a user or a test wants to check and cannot see on the screen: program
// starts and exits, speaker tones, serial bytes, modem lines, faults.
// One event a line, stamped with virtual milliseconds to three decimals,
// counted from the first power-on: a reboot starts the PC's clock again but
// not the log's.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine/scheduler.h"

namespace pc {

class EventLog {
 public:
  explicit EventLog(const Scheduler& clock) : clock_(clock) {}

  void Log(std::string_view event);
  // The clock is about to start again from 0 (a reboot).
  void ClockRestarts() { base_ += clock_.Now(); }

  // Lines are kept in memory for tests and the script runner; not keeping
  // them lets go of those kept so far.
  void SetKeepLines(bool keep);
  // A file that receives every line as it happens (not owned), the lines
  // kept so far first: what happened while the machine was built (a pty's
  // path) is in the file too.
  void SetSink(std::FILE* sink);
  // One listener told of each event (without its time stamp) as it is
  // logged: a face following what the user starts. Empty: none.
  using Observer = std::function<void(std::string_view event)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  const std::vector<std::string>& Lines() const { return lines_; }
  // The events without their time stamps.
  std::vector<std::string> Events() const;
  bool Contains(std::string_view event) const;
  void Clear() { lines_.clear(); }

  static std::string FormatTime(Micros t);

 private:
  const Scheduler& clock_;
  Micros base_ = 0;  // virtual time of the power-ons before this one
  bool keep_ = true;
  std::FILE* sink_ = nullptr;
  Observer observer_;
  std::vector<std::string> lines_;
};

}  // namespace pc
