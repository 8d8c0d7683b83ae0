#include "console/key_queue.h"

namespace pc::console {

bool KeyQueue::Push(std::vector<uint8_t> stroke) {
  return Push(Stroke{std::move(stroke)});
}

bool KeyQueue::Push(Stroke stroke) {
  if (strokes_.size() >= kMaxStrokes) return false;
  if (!stroke.codes.empty()) strokes_.push_back(std::move(stroke));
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
    if (!Push(Stroke{std::move(*codes), true, c == '\r'})) break;
    ++pushed;
  }
  return pushed;
}

size_t KeyQueue::DropPastedLine() {
  size_t dropped = 0;
  while (!strokes_.empty() && strokes_.front().pasted && !strokes_.front().enter) {
    strokes_.pop_front();
    ++dropped;
  }
  return dropped;
}

bool KeyQueue::ReadyForPaste(Scheduler& clock) {
  if (host_.KeysBuffered() > 0) {
    bufferEmptySince_.reset();
    return false;
  }
  if (!bufferEmptySince_ || *bufferEmptySince_ > clock.Now()) bufferEmptySince_ = clock.Now();
  if (clock.Now() >= *bufferEmptySince_ + kGapUs) return true;
  clock.Cancel(wakeEvent_);
  wakeEvent_ = clock.At(*bufferEmptySince_ + kGapUs, [] {});
  return false;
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
  if (strokes_.front().pasted && !ReadyForPaste(clock)) return false;
  host_.FeedKeys(strokes_.front().codes);
  lineBegun_ = strokes_.front().pasted && !strokes_.front().enter;
  strokes_.pop_front();
  readyAt_.reset();
  bufferEmptySince_.reset();
  return true;
}

}  // namespace pc::console
