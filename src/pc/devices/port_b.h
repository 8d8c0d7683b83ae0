// Port 61h, the system control port (the 8255 port B of the first PCs): one
// owner for the bits that belong to different chips.
//   bit 0  timer counter 2 gate          bit 1  speaker data enable
//   bit 4  refresh toggle (read)         bit 5  counter 2 output (read)
//   bit 7  keyboard acknowledge: a rising edge takes the byte in port 60h
#pragma once

#include <cstdint>

#include "pc/board/machine.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/pit8254.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/scheduler.h"

namespace pc {

class PortB : public Component, public IoDevice {
 public:
  static constexpr uint16_t kPort = 0x61;
  enum Bit : uint8_t {
    Gate2 = 0x01,
    SpeakerData = 0x02,
    RefreshToggle = 0x10,
    Out2 = 0x20,
    KeyboardAck = 0x80,
  };
  // Refresh requests come every 15 us; delay loops count their toggles.
  static constexpr Micros kRefreshUs = 15;

  PortB(const Scheduler& clock, Pit8254& pit, KeyboardController& keyboard)
      : clock_(clock), pit_(pit), keyboard_(keyboard) {}

  void PowerOn() override { value_ = 0; }

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

 private:
  const Scheduler& clock_;
  Pit8254& pit_;
  KeyboardController& keyboard_;
  uint8_t value_ = 0;
};

}  // namespace pc
