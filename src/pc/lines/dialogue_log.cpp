#include "pc/lines/dialogue_log.h"

#include <cstdio>

namespace pc {

void DialogueLog::Add(std::string_view bytes, Micros now) {
  lastUs_ = now;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\r' || byte == '\n') {
      Flush();
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F && byte != '<') {
      text_ += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      text_ += hex;
    }
    if (text_.size() >= kMaxLine) Flush();
  }
}

void DialogueLog::FlushIfPaused(Micros now) {
  if (!text_.empty() && now >= lastUs_ + kPauseUs) Flush();
}

void DialogueLog::Flush() {
  if (text_.empty()) return;
  log_.Log(prefix_ + " " + text_);
  text_.clear();
}

}  // namespace pc
