// The 8254 programmable interval timer (ports 40h-43h) and the PC speaker.
//
// Models what the BIOS and PC programs use, after the Intel 8254 datasheet:
// - control words on 43h: counter select, LSB/MSB/both access, counter
//   latch (RW = 00), modes 0, 2 and 3; the read-back command is not modelled;
// - counter 0 on IRQ 0: modes 2 and 3 interrupt every `count` input clocks
//   (0 = 65536), mode 0 once; tick times are computed from the count and the
//   time it was loaded, so they never drift;
// - counter 2 gated by port 61h bit 0 and heard when bit 1 is set too: the
//   speaker logs "tone HZ" (1193182 / divisor, rounded) and "tone off" to the
//   event log whenever what it sounds changes;
// - counter values read back are computed from elapsed time, never ticked.
// Counter 1 (DRAM refresh) only keeps its registers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/board/machine.h"
#include "pc/machine/event_log.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/scheduler.h"

namespace pc {

class Pit8254 : public Component, public IoDevice {
 public:
  static constexpr uint32_t kInputHz = 1193182;
  static constexpr uint16_t kFirstPort = 0x40;

  // `irq0` drives the interrupt line of counter 0.
  Pit8254(Scheduler& scheduler, EventLog& log, std::function<void(bool)> irq0);

  void PowerOn() override { Reset(); }
  void Reset();

  // Port 61h bits 0 (counter 2 gate) and 1 (speaker data enable).
  void SetSpeakerControl(bool gate2, bool speakerOn);
  // Counter 2's output, as port 61h bit 5 shows it.
  bool Out2() const;

  // The tone the speaker sounds now, in Hz, or 0.
  uint32_t ToneHz() const { return toneHz_; }
  // Virtual time of counter 0's next interrupt (for tests and benchmarks).
  Micros NextTickTime() const { return nextTickUs_; }

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

 private:
  enum class Access : uint8_t { Latch = 0, Lsb = 1, Msb = 2, LsbMsb = 3 };

  struct Counter {
    Access access = Access::LsbMsb;
    uint8_t mode = 3;
    uint32_t reload = 0x10000;  // input clocks per period
    bool loaded = false;        // a count has been written since the control word
    bool writeMsbNext = false;  // LsbMsb: the next write is the high byte
    uint8_t pendingLsb = 0;
    bool readMsbNext = false;
    bool latched = false;
    uint16_t latchValue = 0;
    Micros loadedAtUs = 0;  // when counting started with `reload`
  };

  static uint64_t ClocksAt(Micros t) { return t * kInputHz / kMicrosPerSecond; }
  static Micros TimeOfClock(uint64_t clocks) {
    // The first microsecond at or after the given input clock.
    return (clocks * kMicrosPerSecond + kInputHz - 1) / kInputHz;
  }

  void WriteControl(uint8_t value);
  void WriteCount(int index, uint8_t value);
  void Load(int index, uint32_t count);
  uint16_t CurrentCount(int index) const;
  void ScheduleTick();
  void Tick();
  void UpdateSpeaker();

  Scheduler& scheduler_;
  EventLog& log_;
  std::function<void(bool)> irq0_;
  std::array<Counter, 3> counters_;
  bool gate2_ = false;
  bool speakerOn_ = false;
  uint32_t toneHz_ = 0;
  uint64_t ticksSinceLoad_ = 0;
  Micros nextTickUs_ = 0;
  Scheduler::EventId tickEvent_ = 0;
};

}  // namespace pc
