// The modem dialogue of a host line as lines of text in the event log, one
// direction each: "com1 > ATDT5551234", "com1 < BUSY". A line ends at a
// carriage return or line feed, or after a pause (the escape's "+++" has no
// line end); bytes that are not printable are kept as <XX>.
#pragma once

#include <string>
#include <string_view>

#include "pc/machine/event_log.h"
#include "pc/machine/scheduler.h"

namespace pc {

class DialogueLog {
 public:
  // A text waiting this long without a line end is logged as it is.
  static constexpr Micros kPauseUs = 200 * kMicrosPerMs;
  static constexpr size_t kMaxLine = 128;

  // `prefix` such as "com1 >".
  DialogueLog(EventLog& log, std::string prefix) : log_(log), prefix_(std::move(prefix)) {}

  void Add(std::string_view bytes, Micros now);
  // Logs a text that waited long enough; Flush logs it whatever the time.
  void FlushIfPaused(Micros now);
  void Flush();

 private:
  EventLog& log_;
  std::string prefix_;
  std::string text_;
  Micros lastUs_ = 0;
};

}  // namespace pc
