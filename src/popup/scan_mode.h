// The screen scan mode, the first number source of every pop-up: the numbers
// recognised on the application's screen are offered one at a time in the
// number field, the cursor row first, then the rows from the top, with the
// windows in the half of the screen away from the offered row.
#pragma once

#include <string_view>

#include "base/context.h"
#include "pc/runtime/short_string.h"
#include "screen/screen_services.h"

namespace ringpick {

inline constexpr std::string_view kScanHelp =
    "<Enter> Dial \xFE <\x19> Scan down \xFE <Esc> Stop scan \xFE <F2> Save \xFE <F3> Find";
static_assert(kScanHelp.size() == 70);

// The number to dial, or empty when the user stopped the scan or took none.
void ScanScreen(Context& ctx, pc::String255& number);

}  // namespace ringpick
