// The "Dial: " field, in which every number is confirmed or typed before it
// is dialed. Enter dials, Down skips, Esc gives up, Alt-1 to Alt-3 put a
// dialing prefix in front, F2 saves to and F3 finds in the phone directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "pc/runtime/short_string.h"
#include "screen/screen_services.h"

namespace ringpick {

// What EditNumber leaves for Esc.
inline constexpr std::string_view kNumberDone = "DONE";

inline constexpr std::string_view kManualEntryHelp =
    "Type a number \xFE <Enter> Dial \xFE <Esc> Exits \xFE <F2> Save \xFE <F3> Find";
inline constexpr std::string_view kPrefixHelp =
    "<Alt-1> Use prefix A \xFE <Alt-2> Use prefix B \xFE <Alt-3> Use prefix C";
static_assert(kManualEntryHelp.size() == 66 && kPrefixHelp.size() == 66);

// On return `number` is a number to dial, empty (nothing chosen) or "DONE"
// (Esc); every window is removed.
void EditNumber(Context& ctx, pc::String255& number);

// The field width for a number of `length` characters.
int NumberFieldWidth(int length);

// Registers the number field's exit keys: Down, F2, F3, and Alt-1 to Alt-3
// for the prefixes that are set.
void RegisterNumberFieldKeys(Context& ctx);
bool AnyPrefixSet(Context& ctx);
// The prefix an Alt-digit command stands for; empty for any other command.
std::string_view PrefixFor(Context& ctx, uint8_t command);

}  // namespace ringpick
