#include "console/key_queue.h"

namespace pc::console {

bool KeyQueue::Push(std::vector<uint8_t> stroke) {
  if (strokes_.size() >= kMaxStrokes) return false;
  if (!stroke.empty()) strokes_.push_back(std::move(stroke));
  return true;
}

bool KeyQueue::PushCombo(const KeyCombo& combo) {
  auto codes = keys_.Combo(combo);
  return codes && Push(std::move(*codes));
}

size_t KeyQueue::PushText(std::string_view text) {
  size_t pushed = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\n') {
      if (i > 0 && text[i - 1] == '\r') continue;  // \r\n is one Enter
      c = '\r';
    }
    auto codes = keys_.Char(c);
    if (!codes) continue;
    if (!Push(std::move(*codes))) break;
    ++pushed;
  }
  return pushed;
}

bool KeyQueue::Pump() {
  Scheduler& clock = host_.Clock();
  if (!host_.KeysIdle()) {
    readyAt_.reset();
    return false;
  }
  // A reboot starts virtual time at 0 again.
  if (!readyAt_ || *readyAt_ > clock.Now() + kGapUs) readyAt_ = clock.Now() + kGapUs;
  if (strokes_.empty() || host_.KeyBufferRoom() <= 0) return false;
  if (clock.Now() < *readyAt_) {
    clock.Cancel(wakeEvent_);
    wakeEvent_ = clock.At(*readyAt_, [] {});
    return false;
  }
  host_.FeedKeys(strokes_.front());
  strokes_.pop_front();
  readyAt_.reset();
  return true;
}

}  // namespace pc::console
