#include "pc/board/wiring.h"

namespace pc {

void WireBios(Machine&) {}

}  // namespace pc
