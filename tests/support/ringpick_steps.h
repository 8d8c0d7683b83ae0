// Script steps the scenario tests share for RingPick at the DOS prompt.
#pragma once

namespace pc::test {

// Loads RingPick with area code 404.
inline constexpr const char* kLoadRingPick =
    "type ringpick /ac404\\r\nuntil \"RingPick 2.0 is loaded\" 5000\n";

// A phone number on a clear screen, RingPick popped up over it offering the
// number, and closed again without dialling.
inline constexpr const char* kPopUpAndClose = R"(type cls\r
wait 300
type echo Call 555-1234\r
wait 500
key ctrl+alt+d
until "Dial: " 5000
expect "555-1234"
key esc
wait 300
key esc
wait 3000
absent "Dial: "
)";

}  // namespace pc::test
