// The UART side of a line in the line tests, reduced to what the line sends
// it: the bytes, and the modem status inputs it last set.
#pragma once

#include <string>

#include "pc/lines/line.h"

namespace pc::test {

class CollectingPort : public LinePort {
 public:
  void LineReceive(uint8_t byte) override { received += static_cast<char>(byte); }
  size_t LinePending() const override { return 0; }
  void SetModemInputs(const ModemInputs& in) override { inputs = in; }
  std::string received;
  ModemInputs inputs;
};

}  // namespace pc::test
