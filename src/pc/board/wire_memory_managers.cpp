#include "pc/board/wiring.h"

namespace pc {

void WireMemoryManagers(Machine&) {}

}  // namespace pc
