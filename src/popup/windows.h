// The pop-up's windows: the main window (a one-line box for a message, a
// prompt or a field), up to two help windows under or over it, yes/no
// questions and command keys. All windows are centred and stand in the upper
// or lower half of the screen as windowsLow says, so they stay clear of the
// row the scan mode offers. They are never removed one by one: removing the
// main window puts back the whole screen the pop-up saved.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/runtime/short_string.h"
#include "startup/context.h"

namespace ringpick {

inline constexpr std::string_view kMainTitle = " RingPick ";
inline constexpr std::string_view kHelpTitle = " RingPick Help ";

// The pop-up state's start values, before the main routine runs: windows
// in the lower half, no help line shown yet, the scan at row start.
void InitPopupState(Context& ctx);

// The columns of a window sized for a text of `length` characters. A length
// whose window (with its shadow) would not fit on the screen is cut to the
// largest that does; `length` is what was used.
struct WindowSpan {
  int left;
  int right;
  int length;
};
WindowSpan SpanFor(Context& ctx, int length);

// The interior row of the main window, where every prompt and message goes.
int MainRow(Context& ctx);

// Show true draws the main window sized for `width`; false removes every
// window and puts the cursor back as the pop-up found it.
void PopupBox(Context& ctx, int width, bool show);
void HelpLine(Context& ctx, std::string_view text);
// A second help line under the first, in one five-row help window.
void HelpLine2(Context& ctx, std::string_view text);
void ShowMessage(Context& ctx, std::string_view text, bool show);
bool AskYesNo(Context& ctx, std::string_view question);
// A yes/no question about a number, such as "Save " + number + " in a disk
// file?": its words and "(Y/N):" stay whole; a number too long for the main
// window is cut, ending in "...".
bool AskYesNoAbout(Context& ctx, std::string_view before, std::string_view number,
                   std::string_view after);
// An ordinary key as its character, an extended key as its scan code + 128.
uint8_t ReadCommandKey(Context& ctx);
pc::String255 UpperText(std::string_view text);

// The window attribute pairs of the settings, picked for this screen.
uint8_t FrameAttr(Context& ctx);
uint8_t TextAttr(Context& ctx);
uint8_t HelpAttr(Context& ctx);
uint8_t FieldAttr(Context& ctx);

}  // namespace ringpick
