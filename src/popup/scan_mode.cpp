#include "popup/scan_mode.h"

#include "popup/number_field.h"
#include "popup/phone_recognition.h"
#include "popup/windows.h"

namespace ringpick {

namespace {

void Offer(Context& ctx, pc::String255& number) {
  HelpLine(ctx, kScanHelp);
  if (AnyPrefixSet(ctx)) HelpLine2(ctx, kPrefixHelp);
  EditNumber(ctx, number);
}

}  // namespace

void ScanScreen(Context& ctx, pc::String255& number) {
  PopupState& p = ctx.data().popup;
  int height = ctx.screen.Height();
  number.Clear();
  p.scanResume.inRow = 0;

  // The cursor row first, with the windows where the last scan left them.
  int cursorRow = p.cursorRowAtPopup;
  if (cursorRow >= 1 && cursorRow <= height) {
    ScanRow(ctx.screen, cursorRow, ctx.data().settings.areaCode, p.scanResume, number);
    if (!number.Empty()) Offer(ctx, number);
  }

  if (number.Empty()) {
    int row = 0;
    p.scanResume.inRow = 0;
    for (;;) {
      if (!p.scanResume.inRow) row += 1;
      p.windowsLow = row < height / 2 ? 1 : 0;
      ScanRow(ctx.screen, row, ctx.data().settings.areaCode, p.scanResume, number);
      if (!number.Empty()) {
        Offer(ctx, number);
        if (!number.Empty()) break;
      }
      if (row >= height) break;
    }
  }
  if (number == kNumberDone) number.Clear();
}

}  // namespace ringpick
