// The spine of every pop-up: PopupCycle saves the application's screen,
// opens the modem's port, runs the dial sequence and puts everything back;
// DialSequence takes a number from the screen scan or manual entry, prepares
// the modem, dials, reports and watches the line until the user acts or the
// wait period is over.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.h"
#include "screen/screen_services.h"

namespace ringpick {

// The screen save buffer: two bytes a cell for the largest text screen a
// pop-up can open over (80 columns by 50 rows).
inline constexpr uint16_t kSavedScreenBytes = 2 * 80 * 50;

// At program start (from StartupMain): the dial sequence's initial values.
void InitDialState(Context& ctx);
// Registers PopupCycle as a far procedure in the code segment and returns
// its address, for the resident manager to call under the hotkey.
pc::FarPtr RegisterPopupCycle(Context& ctx);

// Whether more than `waitPeriod` seconds have gone since `dialStart`, both
// in seconds since midnight; a wait that runs past midnight still ends.
bool AutomaticExitDue(uint32_t now, uint32_t dialStart, int32_t waitPeriod);

void PopupCycle(Context& ctx);
// `installing` loads the configuration file and applies it first.
bool OpenModemPort(Context& ctx, bool installing);
void DialSequence(Context& ctx);

namespace dial_text {
inline constexpr std::string_view kSetupError =
    "An error was encountered in the setup configuration.";
inline constexpr std::string_view kUnload = "Unload RingPick and try again.";
inline constexpr std::string_view kPreparing = "Preparing the modem . . .";
inline constexpr std::string_view kAbortHelp = " Press <Esc> to abort";
inline constexpr std::string_view kRetry = "The call did not go through.  Try again?";
inline constexpr std::string_view kGoAhead =
    "Pick up the handset and press <Enter> to proceed with call . . .";
inline constexpr std::string_view kGoAheadHelp =
    "<Space> Redials number \xFE <\x18> New number \xFE <\x19> Re-scan screen";
inline constexpr std::string_view kRinging = "The phone is ringing . . .";
inline constexpr std::string_view kNoCarrier = "No carrier was detected . . .";
inline constexpr std::string_view kNoDialTone = "No dial tone . . .";
inline constexpr std::string_view kNotResponding = "Modem is not responding properly . . .";
inline constexpr std::string_view kBusySuffix = " is busy.  Try again?";
inline constexpr std::string_view kDisconnected = "Disconnected - want to call again?";
inline constexpr std::string_view kHangingUp = "Hanging up modem ...";
inline constexpr std::string_view kExiting = " Exiting . . .";
}  // namespace dial_text

}  // namespace ringpick
