// A machine with the system-board devices and the BIOS, powered on, with a
// stack and interrupts enabled: the test body plays the foreground program.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "pc/bios/bios.h"
#include "pc/board/wiring.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/scan_codes.h"
#include "pc/devices/video.h"

namespace pc {

class BiosFixture {
 public:
  explicit BiosFixture(MachineConfig config = {}) : m(std::move(config)) {
    WireDevices(m);
    WireBios(m);
    m.PowerOn();
    cpu().r.ss = 0x0900;
    cpu().r.sp = 0xFFF0;
    cpu().Sti();
  }

  Cpu& cpu() { return m.cpu(); }
  BiosDataArea& data() { return m.Get<Bios>().Data(); }
  KeyboardController& keyboard() { return m.Get<KeyboardController>(); }
  Video& video() { return m.Get<Video>(); }

  void Feed(const std::vector<uint8_t>& codes) { keyboard().Feed(codes); }
  void Press(std::string_view name, uint8_t modifiers = kModNone) {
    auto key = FindKey(name);
    ASSERT_TRUE(key) << name;
    Feed(KeyStrokeScanCodes(*key, modifiers));
  }
  // Lets time pass until the keyboard interrupt has taken every byte.
  void Settle() {
    while (!keyboard().Idle()) cpu().Halt();
  }
  uint16_t Int(uint8_t vector, uint16_t ax) {
    cpu().r.ax = ax;
    cpu().Int(vector);
    return cpu().r.ax;
  }

  Machine m;
};

}  // namespace pc
