// Key strokes waiting on the host side until the PC can take them.
//
// A paste (or keys faster than a program reads them) would overflow the BIOS
// keyboard buffer and lose keys; the queue hands the PC one stroke at a time,
// when the keyboard controller has sent the last one and the buffer has room,
// as a person typing fast would. What the program itself refuses (a DOS line
// that is full) is the program's to answer, with its beep; the rest of a
// pasted line after that beep can be dropped (DropPastedLine), so a long
// paste does not beep for half a minute; a tone before the line began is the
// program's own sound, not a refusal (PastedLineBegun). A pasted stroke goes
// only once the BIOS buffer has stood empty for a moment: the key the program
// refuses is then the last one it was given, not one of many already waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "console/script.h"
#include "console/script_runner.h"

namespace pc::console {

class KeyQueue {
 public:
  // A stroke follows the last byte taken no sooner than the keyboard sends
  // its next byte: a chain of keyboard handlers is still reading that one.
  static constexpr Micros kGapUs = 1 * kMicrosPerMs;
  // Beyond this many waiting strokes further keys are dropped: a paste of a
  // whole file must not grow without end.
  static constexpr size_t kMaxStrokes = 16384;

  KeyQueue(PcHost& host, const KeyResolver& keys) : host_(host), keys_(keys) {}

  // One stroke as scan codes (make and break, modifiers around it). False
  // when the queue is full.
  bool Push(std::vector<uint8_t> stroke);
  // A key by name; false when the PC has no such key or the queue is full.
  bool PushCombo(const KeyCombo& combo);
  // Text as typed: \r, \n and \r\n are Enter, \t is Tab; characters no key
  // types are left out. Returns how many characters went into the queue.
  size_t PushText(std::string_view text);
  // Drops the pasted strokes at the front, up to the next pasted Enter;
  // returns how many went.
  size_t DropPastedLine();
  // The stroke at the front came from a paste.
  bool PasteWaiting() const { return !strokes_.empty() && strokes_.front().pasted; }
  // A pasted line is being typed: a character of it went to the PC last and
  // more of it waits.
  bool PastedLineBegun() const { return lineBegun_ && PasteWaiting(); }

  // Hands the next stroke to the keyboard when the PC can take it; true when
  // it did. Call whenever virtual time has moved; it schedules an event for
  // when the next stroke may go, so that a waiting PC wakes for it.
  bool Pump();

  bool Empty() const { return strokes_.empty(); }
  size_t Size() const { return strokes_.size(); }

 private:
  PcHost& host_;
  const KeyResolver& keys_;
  struct Stroke {
    std::vector<uint8_t> codes;
    bool pasted = false;
    bool enter = false;
  };
  bool Push(Stroke stroke);
  bool ReadyForPaste(Scheduler& clock);

  std::deque<Stroke> strokes_;
  // When the next stroke may go: unknown (nullopt) while the keyboard is
  // sending, then the gap after it was first seen idle.
  std::optional<Micros> readyAt_ = Micros{0};
  Scheduler::EventId wakeEvent_ = 0;
  std::optional<Micros> bufferEmptySince_;
  bool lineBegun_ = false;  // the last stroke fed was a pasted character
};

}  // namespace pc::console
