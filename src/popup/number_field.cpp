#include "popup/number_field.h"

#include <string>

#include "popup/directory.h"
#include "popup/phone_recognition.h"
#include "popup/windows.h"

namespace ringpick {

int NumberFieldWidth(int length) {
  if (length <= 25) return 26;
  if (length <= 50) return length % 2 == 0 ? length : length + 1;
  return 50;
}

bool AnyPrefixSet(Context& ctx) {
  const DialerSettings& s = ctx.data().settings;
  return !s.prefixA.Empty() || !s.prefixB.Empty() || !s.prefixC.Empty();
}

std::string_view PrefixFor(Context& ctx, uint8_t command) {
  const DialerSettings& s = ctx.data().settings;
  switch (command) {
    case cmdPrefixA:
      return s.prefixA.View();
    case cmdPrefixB:
      return s.prefixB.View();
    case cmdPrefixC:
      return s.prefixC.View();
    default:
      return {};
  }
}

void RegisterNumberFieldKeys(Context& ctx) {
  ScreenServices& screen = ctx.screen;
  const DialerSettings& s = ctx.data().settings;
  screen.AddExitKey(key::kDown, cmdScanDown);
  screen.AddExitKey(key::kF2, cmdSave);
  screen.AddExitKey(key::kF3, cmdFind);
  if (!s.prefixA.Empty()) screen.AddExitKey(key::kAlt1, cmdPrefixA);
  if (!s.prefixB.Empty()) screen.AddExitKey(key::kAlt2, cmdPrefixB);
  if (!s.prefixC.Empty()) screen.AddExitKey(key::kAlt3, cmdPrefixC);
}

void EditNumber(Context& ctx, pc::String255& number) {
  ScreenServices& s = ctx.screen;
  for (bool done = false; !done;) {
    int w = NumberFieldWidth(static_cast<int>(number.Size()));
    PopupBox(ctx, w + 4, true);
    s.UnderlineCursor();
    int column = s.Width() / 2 - w / 2 - 3;
    RegisterNumberFieldKeys(ctx);
    uint8_t cmd = s.EditField("Dial: ", MainRow(ctx), column, w + 10, w, CharClass::Numeric,
                              TextAttr(ctx), FieldAttr(ctx), number);
    done = true;
    switch (cmd) {
      case cmdSelect:
        break;
      case cmdQuit:
        number = kNumberDone;
        break;
      case cmdPrefixA:
      case cmdPrefixB:
      case cmdPrefixC:
        if (!number.Empty()) {
          pc::String255 withPrefix(PrefixFor(ctx, cmd));
          withPrefix += "-";
          withPrefix += number.View();
          number = withPrefix;
        }
        break;
      case cmdSave: {
        PopupBox(ctx, 0, false);
        SaveToDirectory(ctx, number);
        if (AskYesNoAbout(ctx, "Dial ", number.View(), "")) {
          TrimBlanks(number);
        } else {
          number.Clear();
          HelpLine(ctx, kManualEntryHelp);
          done = false;
        }
        break;
      }
      case cmdFind:
        PopupBox(ctx, 0, false);
        FindInDirectory(ctx, number);
        TrimBlanks(number);
        if (number.Empty()) {
          HelpLine(ctx, kManualEntryHelp);
          done = false;
        }
        break;
      default:  // Down arrow, or a key another field registered
        number.Clear();
        break;
    }
  }
  ShowMessage(ctx, "", false);
  s.UnderlineCursor();
}

}  // namespace ringpick
