#include "pc/board/wiring.h"

namespace pc {

void WireSerial(Machine&) {}

}  // namespace pc
