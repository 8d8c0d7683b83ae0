#include "pc/machine/event_log.h"

#include <algorithm>

namespace pc {

std::string EventLog::FormatTime(Micros t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%03llu", static_cast<unsigned long long>(t / 1000),
                static_cast<unsigned long long>(t % 1000));
  return buf;
}

void EventLog::SetKeepLines(bool keep) {
  keep_ = keep;
  if (!keep_) lines_.clear();
}

void EventLog::SetSink(std::FILE* sink) {
  sink_ = sink;
  if (!sink_) return;
  for (const auto& line : lines_) std::fprintf(sink_, "%s\n", line.c_str());
  std::fflush(sink_);
}

void EventLog::Log(std::string_view event) {
  std::string line = FormatTime(base_ + clock_.Now());
  line += ' ';
  line += event;
  if (sink_) {
    std::fprintf(sink_, "%s\n", line.c_str());
    std::fflush(sink_);
  }
  if (keep_) lines_.push_back(std::move(line));
  if (observer_) observer_(event);
}

std::vector<std::string> EventLog::Events() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) {
    auto sp = l.find(' ');
    out.push_back(sp == std::string::npos ? l : l.substr(sp + 1));
  }
  return out;
}

bool EventLog::Contains(std::string_view event) const {
  auto ev = Events();
  return std::find(ev.begin(), ev.end(), event) != ev.end();
}

}  // namespace pc
