// Placeholder until the resident manager lands: the manager's and swap
// kernel's fields that live in the data segment (swapped with the image).
#pragma once

#include <cstdint>

namespace ringpick {

struct ManagerData {
  uint8_t placeholder;
};

}  // namespace ringpick
