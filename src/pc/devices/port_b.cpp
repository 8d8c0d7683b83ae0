#include "pc/devices/port_b.h"

namespace pc {

uint8_t PortB::ReadPort(uint16_t) {
  uint8_t v = static_cast<uint8_t>(value_ & (Gate2 | SpeakerData | KeyboardAck | 0x0C));
  if ((clock_.Now() / kRefreshUs) & 1) v |= RefreshToggle;
  if (pit_.Out2()) v |= Out2;
  return v;
}

void PortB::WritePort(uint16_t, uint8_t value) {
  bool ackRising = (value & KeyboardAck) && !(value_ & KeyboardAck);
  value_ = value;
  pit_.SetSpeakerControl((value & Gate2) != 0, (value & SpeakerData) != 0);
  if (ackRising) keyboard_.Acknowledge();
}

}  // namespace pc
