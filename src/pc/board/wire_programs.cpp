#include "pc/board/wiring.h"

namespace pc {

void WirePrograms(Machine&) {}

}  // namespace pc
