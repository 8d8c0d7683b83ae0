// Pasted text as the PC types it: ASCII as plain keys, every other character
// that code page 437 has as Alt + its code on the keypad (the BIOS makes the
// byte of it when Alt goes up), and a count of those it has not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pc::console::web {

struct PastePlan {
  // Text for the key queue (ASCII, \r \n \t) or one Alt + keypad stroke.
  std::vector<std::variant<std::string, std::vector<uint8_t>>> pieces;
  size_t unmappable = 0;  // characters code page 437 has no form for
};

PastePlan PlanPaste(std::string_view utf8);

// The scan codes of Alt held while the keypad types `code` in decimal.
std::vector<uint8_t> AltKeypadStroke(uint8_t code);

}  // namespace pc::console::web
