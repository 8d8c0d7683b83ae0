#include "pc/board/wiring.h"

namespace pc {

void WireDos(Machine&) {}

}  // namespace pc
