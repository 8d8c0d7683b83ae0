#include "pc/bios/bios.h"
#include "pc/board/wiring.h"

namespace pc {

void WireBios(Machine& m) {
  m.Add<Bios>(m);
}

}  // namespace pc
