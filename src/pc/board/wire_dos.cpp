#include "pc/board/wiring.h"
#include "pc/dos/dos.h"

namespace pc {

void WireDos(Machine& m) {
  Dos& dos = m.Add<Dos>(m);
  m.SetBoot([&dos](Machine&) { dos.Boot(); });
}

}  // namespace pc
