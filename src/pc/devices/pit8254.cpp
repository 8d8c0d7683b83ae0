#include "pc/devices/pit8254.h"

#include <string>

namespace pc {

Pit8254::Pit8254(Scheduler& scheduler, EventLog& log, std::function<void(bool)> irq0)
    : scheduler_(scheduler), log_(log), irq0_(std::move(irq0)) {}

void Pit8254::Reset() {
  scheduler_.Cancel(tickEvent_);
  tickEvent_ = 0;
  counters_ = {};
  gate2_ = false;
  speakerOn_ = false;
  toneHz_ = 0;
  ticksSinceLoad_ = 0;
  nextTickUs_ = 0;
}

void Pit8254::SetSpeakerControl(bool gate2, bool speakerOn) {
  if (gate2 && !gate2_) counters_[2].loadedAtUs = scheduler_.Now();  // the gate restarts it
  gate2_ = gate2;
  speakerOn_ = speakerOn;
  UpdateSpeaker();
}

bool Pit8254::Out2() const {
  const Counter& c = counters_[2];
  if (!gate2_ || !c.loaded) return true;
  uint64_t elapsed = ClocksAt(scheduler_.Now()) - ClocksAt(c.loadedAtUs);
  if (c.mode == 0) return elapsed >= c.reload;
  return (elapsed % c.reload) < (c.reload + 1) / 2;
}

void Pit8254::UpdateSpeaker() {
  const Counter& c = counters_[2];
  uint32_t hz = 0;
  if (gate2_ && speakerOn_ && c.loaded && (c.mode == 3 || c.mode == 2))
    hz = (kInputHz + c.reload / 2) / c.reload;
  if (hz == toneHz_) return;
  toneHz_ = hz;
  log_.Log(hz ? "tone " + std::to_string(hz) : std::string("tone off"));
}

uint8_t Pit8254::ReadPort(uint16_t port) {
  int index = port - kFirstPort;
  if (index < 0 || index > 2) return 0xFF;
  Counter& c = counters_[index];
  uint16_t value = c.latched ? c.latchValue : CurrentCount(index);
  uint8_t byte;
  switch (c.access) {
    case Access::Msb:
      byte = static_cast<uint8_t>(value >> 8);
      c.latched = false;
      break;
    case Access::LsbMsb:
      byte = c.readMsbNext ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
      if (c.readMsbNext) c.latched = false;
      c.readMsbNext = !c.readMsbNext;
      break;
    default:
      byte = static_cast<uint8_t>(value);
      c.latched = false;
      break;
  }
  return byte;
}

void Pit8254::WritePort(uint16_t port, uint8_t value) {
  int index = port - kFirstPort;
  if (index == 3) {
    WriteControl(value);
  } else if (index >= 0 && index < 3) {
    WriteCount(index, value);
  }
}

void Pit8254::WriteControl(uint8_t value) {
  int index = value >> 6;
  if (index == 3) return;  // read-back: not modelled
  Counter& c = counters_[index];
  auto access = static_cast<Access>((value >> 4) & 3);
  if (access == Access::Latch) {
    if (!c.latched) {
      c.latched = true;
      c.latchValue = CurrentCount(index);
    }
    return;
  }
  c.access = access;
  c.mode = static_cast<uint8_t>((value >> 1) & 7);
  if (c.mode > 5) c.mode = static_cast<uint8_t>(c.mode - 4);  // 6 and 7 are 2 and 3
  c.writeMsbNext = false;
  c.readMsbNext = false;
  c.latched = false;
  // A control word stops counter 0 until its new count arrives. Counter 2
  // keeps sounding its old note, so going from one note to the next is
  // seamless in the log.
  if (index == 0) {
    c.loaded = false;
    scheduler_.Cancel(tickEvent_);
    tickEvent_ = 0;
  }
}

void Pit8254::WriteCount(int index, uint8_t value) {
  Counter& c = counters_[index];
  switch (c.access) {
    case Access::Lsb:
      Load(index, value);
      break;
    case Access::Msb:
      Load(index, uint32_t{value} << 8);
      break;
    case Access::LsbMsb:
      if (!c.writeMsbNext) {
        c.pendingLsb = value;
        c.writeMsbNext = true;
      } else {
        c.writeMsbNext = false;
        Load(index, c.pendingLsb | (uint32_t{value} << 8));
      }
      break;
    case Access::Latch:
      break;
  }
}

void Pit8254::Load(int index, uint32_t count) {
  Counter& c = counters_[index];
  if (count == 0) count = 0x10000;
  if (count == 1 && c.mode == 3) count = 2;  // mode 3 needs at least 2
  c.reload = count;
  c.loaded = true;
  c.loadedAtUs = scheduler_.Now();
  if (index == 0) {
    ticksSinceLoad_ = 0;
    ScheduleTick();
  } else if (index == 2) {
    UpdateSpeaker();
  }
}

uint16_t Pit8254::CurrentCount(int index) const {
  const Counter& c = counters_[index];
  if (!c.loaded) return 0;
  uint64_t elapsed = ClocksAt(scheduler_.Now()) - ClocksAt(c.loadedAtUs);
  if (c.mode == 0) {
    return elapsed >= c.reload ? static_cast<uint16_t>(0x10000 - (elapsed - c.reload) % 0x10000)
                               : static_cast<uint16_t>(c.reload - elapsed);
  }
  // Modes 2 and 3 count down from the reload value once a period (mode 3
  // steps by two, twice a period; the value read goes down the same way).
  uint64_t left = c.reload - elapsed % c.reload;
  if (c.mode == 3) left = (2 * left) % c.reload;
  return static_cast<uint16_t>(left);
}

void Pit8254::ScheduleTick() {
  Counter& c = counters_[0];
  uint64_t start = ClocksAt(c.loadedAtUs);
  nextTickUs_ = TimeOfClock(start + (ticksSinceLoad_ + 1) * c.reload);
  // A tick shows nowhere by itself: the front end may sleep through it.
  tickEvent_ = scheduler_.AtBackground(nextTickUs_, [this] { Tick(); });
}

void Pit8254::Tick() {
  tickEvent_ = 0;
  ++ticksSinceLoad_;
  irq0_(true);
  irq0_(false);
  if (counters_[0].mode != 0) ScheduleTick();
}

}  // namespace pc
