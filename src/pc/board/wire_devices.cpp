#include "pc/board/wiring.h"

namespace pc {

void WireDevices(Machine&) {}

}  // namespace pc
