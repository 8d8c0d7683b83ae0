#include "console/web/web_paste.h"

#include <string>

#include "console/cp437.h"
#include "pc/devices/scan_codes.h"

namespace pc::console::web {
namespace {

constexpr uint8_t kScanAltKey = 0x38;
// Keypad 0-9 (Ins, End, Down, PgDn, Left, 5, Right, Home, Up, PgUp).
constexpr uint8_t kKeypadDigit[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

std::vector<uint8_t> AltKeypadStroke(uint8_t code) {
  std::vector<uint8_t> out{kScanAltKey};
  for (char digit : std::to_string(code)) {
    const uint8_t scan = kKeypadDigit[digit - '0'];
    out.push_back(scan);
    out.push_back(static_cast<uint8_t>(scan | kScanBreakBit));
  }
  out.push_back(kScanAltKey | kScanBreakBit);
  return out;
}

PastePlan PlanPaste(std::string_view utf8) {
  PastePlan plan;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) plan.pieces.emplace_back(std::move(text));
    text.clear();
  };
  while (!utf8.empty()) {
    const auto u = NextUtf8(utf8);
    if (!u) {
      ++plan.unmappable;
      continue;
    }
    if ((*u >= 0x20 && *u < 0x7F) || *u == '\r' || *u == '\n' || *u == '\t') {
      text += static_cast<char>(*u);
      continue;
    }
    if (*u < 0x20 || *u == 0x7F) continue;  // other control characters type nothing
    const auto byte = UnicodeToCp437(*u);
    if (!byte) {
      ++plan.unmappable;
      continue;
    }
    flush();
    plan.pieces.emplace_back(AltKeypadStroke(*byte));
  }
  flush();
  return plan;
}

}  // namespace pc::console::web
