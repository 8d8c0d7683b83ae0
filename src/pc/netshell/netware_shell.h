// The network shell's DOS extension: function E3h, subfunction 46h (get
// bindery access level), as the NetWare shell's published interface has it.
// DS:SI is the request (length word, subfunction byte), ES:DI the reply
// (length word, access level byte, object identifier, high byte first).
// A logged-in user has a non-zero object identifier; with `LoginLater` the
// login appears once the configured virtual time has passed.
#pragma once

#include <cstdint>

#include "pc/board/machine.h"

namespace pc {

class NetWareShell : public Component {
 public:
  static constexpr uint32_t kLoggedInObjectId = 0x0A000001;

  NetWareShell(Machine& machine, NetShell mode, Micros loginAfterUs)
      : machine_(machine), mode_(mode), loginAfterUs_(loginAfterUs) {}

  // Answers DOS function E3h from power-on.
  void PowerOn() override;
  bool LoggedIn() const;
  // DOS function E3h, as DOS hands it on.
  void FunctionE3(Cpu& cpu);

 private:
  Machine& machine_;
  NetShell mode_;
  Micros loginAfterUs_;
};

}  // namespace pc
