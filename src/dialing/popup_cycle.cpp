#include "dialing/popup_cycle.h"

#include "base/configuration.h"
#include "dialing/audio_prompts.h"
#include "dialing/entry_context.h"
#include "dialing/modem.h"
#include "dialing/serial_driver.h"
#include "popup/number_field.h"
#include "popup/phone_recognition.h"
#include "popup/scan_mode.h"
#include "popup/windows.h"

namespace ringpick {

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kUpArrow = 0xC8;
constexpr uint8_t kDownArrow = 0xD0;
// How long a failure stays on the screen: the silent modem's message, and
// "No dial tone" or "No carrier" when the modem gives up during the watch.
constexpr uint32_t kFailureShowMs = 3000;

DialState& Dial(Context& ctx) {
  return ctx.memory().Ref<DialState>(DialStateAddress(ctx.runtime));
}

bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

void TakeMessageAway(Context& ctx) {
  ShowMessage(ctx, "", false);
}

void ShowFor(Context& ctx, std::string_view text, uint32_t ms) {
  ShowMessage(ctx, text, true);
  ctx.screen.PauseMs(ms);
  TakeMessageAway(ctx);
}

// A key that was typed ahead is dropped whole, the scan code of an extended
// key included, so that it cannot come back later as a character.
void DropWaitingKey(Context& ctx) {
  if (!ctx.screen.KeyWaiting()) return;
  if (ctx.screen.NextKey() == 0) ctx.screen.NextKey();
}

// Esc typed while the modem is prepared or dialled.
bool EscTyped(Context& ctx) {
  if (!ctx.screen.KeyWaiting()) return false;
  return ReadCommandKey(ctx) == kEsc;
}

bool OpenWithSettings(Context& ctx) {
  const DialerSettings& s = ctx.data().settings;
  return OpenSerialPort(ctx.runtime, s.port, s.baud, s.parity, s.dataBits, s.stopBits, kRingBytes,
                        kRingBytes);
}

bool WaitIsOver(Context& ctx, uint32_t dialStart) {
  return AutomaticExitDue(ctx.screen.SecondsOfDay(), dialStart, ctx.data().settings.waitPeriod);
}

enum class Step {
  Scan,
  Choose,
  Prepare,
  Dial,
  Retry,
  Dialing,
  Report,
  Watch,
  HangUp,
  Exiting,
  Finish
};

}  // namespace

bool AutomaticExitDue(uint32_t now, uint32_t dialStart, int32_t waitPeriod) {
  uint32_t elapsed =
      (now % kSecondsPerDay + kSecondsPerDay - dialStart % kSecondsPerDay) % kSecondsPerDay;
  return static_cast<int64_t>(elapsed) > waitPeriod;
}

void InitDialState(Context& ctx) {
  DialState& d = Dial(ctx);
  d.numberText.Clear();
  d.receivedChar = 0;
  d.resultCode = 0;
  d.replyLine.Clear();
}

pc::FarPtr RegisterPopupCycle(Context& ctx) {
  ProgramRef program = ProgramRef::Of(ctx.runtime);
  pc::FarPtr at = CodeAddress(ctx.runtime, dialing_entry::kPopupCycle);
  ctx.runtime.RegisterCode(at, "ringpick: PopupCycle", [program](pc::Cpu&) {
    EntryContext entry(program);
    PopupCycle(entry.ctx());
  });
  return at;
}

bool OpenModemPort(Context& ctx, bool installing) {
  if (installing) {
    LoadConfiguration(ctx.runtime);
    ApplyStoredSettings(ctx.runtime);
  }
  return OpenWithSettings(ctx);
}

void PopupCycle(Context& ctx) {
  ScreenServices& screen = ctx.screen;
  screen.RefreshScreenInfo();
  ScreenServices::CursorPosition cursor = screen.HardwareCursorPos();
  int column = cursor.column;
  ctx.data().popup.cursorRowAtPopup = static_cast<uint8_t>(cursor.row);

  PopupState& popup = ctx.data().popup;
  int width = screen.Width(), height = screen.Height();
  uint32_t screenBytes = 2u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  // A screen the save buffer cannot hold is refused like a graphics one.
  if (!IsTextMode(screen.VideoMode()) || popup.savedScreen.IsNull() ||
      screenBytes > popup.savedScreenBytes) {
    SoundRefusal(ctx);
    return;
  }

  uint8_t attr = screen.CurrentAttr();
  screen.SaveCursor(ctx.data().popup.savedCursor);
  screen.SaveRect(1, 1, width, height, ctx.data().popup.savedScreen);

  Dial(ctx).numberText.Clear();
  if (OpenModemPort(ctx, false)) {
    DialSequence(ctx);
  } else {
    ShowFor(ctx, dial_text::kSetupError, 2000);
    ShowFor(ctx, dial_text::kUnload, 2000);
  }
  CloseSerialPort(ctx.runtime, ctx.data().settings.port);

  screen.SetCurrentAttr(attr);
  screen.RestoreRect(1, 1, width, height, ctx.data().popup.savedScreen);
  screen.RestoreCursor(ctx.data().popup.savedCursor);
  screen.MoveCursor(column, ctx.data().popup.cursorRowAtPopup);
}

void DialSequence(Context& ctx) {
  ScreenServices& screen = ctx.screen;
  const int port = ctx.data().settings.port;
  bool leaving = false;
  uint32_t dialStart = 0;

  // Begin.
  SoundAttention(ctx);
  Dial(ctx).numberText.Clear();
  Step step = Step::Scan;

  while (step != Step::Finish) {
    switch (step) {
      case Step::Scan:
        ScanScreen(ctx, Dial(ctx).numberText);
        step = Step::Choose;
        break;

      case Step::Choose:
        if (Dial(ctx).numberText.Empty()) {
          HelpLine(ctx, kManualEntryHelp);
          if (AnyPrefixSet(ctx)) HelpLine2(ctx, kPrefixHelp);
          EditNumber(ctx, Dial(ctx).numberText);
          if (Dial(ctx).numberText == kNumberDone) Dial(ctx).numberText.Clear();
          pc::ShortString<10> areaCode = ctx.data().settings.areaCode;
          MatchesMask(Dial(ctx).numberText, areaCode.View());
        }
        if (Dial(ctx).numberText.Empty()) {
          leaving = true;
          step = Step::Finish;
        } else {
          step = Step::Prepare;
        }
        break;

      case Step::Prepare:
        DropWaitingKey(ctx);
        ShowMessage(ctx, dial_text::kPreparing, true);
        HelpLine(ctx, dial_text::kAbortHelp);
        if (ModemVerboseResults(ctx.runtime, port)) screen.PauseMs(1000);
        if (ModemResultsOn(ctx.runtime, port)) screen.PauseMs(1000);
        if (ModemToneDialing(ctx.runtime, port)) screen.PauseMs(1000);
        if (EscTyped(ctx)) leaving = true;
        TakeMessageAway(ctx);
        step = leaving ? Step::Finish : Step::Dial;
        break;

      case Step::Dial: {
        if (leaving) {
          step = Step::Finish;
          break;
        }
        pc::String255 number = Dial(ctx).numberText;
        step = ModemDial(ctx.runtime, port, number.View()) ? Step::Dialing : Step::Retry;
        break;
      }

      case Step::Retry:
        if (AskYesNo(ctx, dial_text::kRetry)) {
          step = Step::Dial;
        } else {
          leaving = true;
          step = Step::Finish;
        }
        break;

      case Step::Dialing: {
        pc::String255 text("Dialing ");
        text.Append(Dial(ctx).numberText.View());
        text.Append(" . . .");
        ShowMessage(ctx, text.View(), true);
        HelpLine(ctx, dial_text::kAbortHelp);
        dialStart = screen.SecondsOfDay();
        screen.PauseMs(2000);
        if (EscTyped(ctx)) leaving = true;
        if (!leaving) {
          int16_t result = ReadModemResult(ctx.runtime, port);
          Dial(ctx).resultCode = static_cast<uint16_t>(result);
          screen.PauseMs(3500);
        }
        TakeMessageAway(ctx);
        step = leaving ? Step::Finish : Step::Report;
        break;
      }

      case Step::Report:
        switch (ClassifyResult(static_cast<int16_t>(static_cast<uint16_t>(Dial(ctx).resultCode)))) {
          case ResultClass::GoAhead:
            ShowMessage(ctx, dial_text::kGoAhead, true);
            HelpLine(ctx, dial_text::kGoAheadHelp);
            SoundAttention(ctx);
            break;
          case ResultClass::Ringing:
            ShowMessage(ctx, dial_text::kRinging, true);
            break;
          case ResultClass::NoCarrier:
            ShowMessage(ctx, dial_text::kNoCarrier, true);
            break;
          case ResultClass::NoDialTone:
            ShowMessage(ctx, dial_text::kNoDialTone, true);
            break;
          case ResultClass::NotResponding:
            ShowMessage(ctx, dial_text::kNotResponding, true);
            SoundError(ctx);
            screen.PauseMs(kFailureShowMs);
            leaving = true;
            break;
        }
        if (leaving) {
          step = Step::Finish;
        } else {
          StartWatch(ctx.runtime);
          step = Step::Watch;
        }
        break;

      case Step::Watch: {
        screen.PauseMs(1000);
        WatchedLine seen = TakeWatchedReplies(ctx.runtime, port);
        if (seen == WatchedLine::Busy) {
          TakeMessageAway(ctx);
          if (AskYesNoAbout(ctx, "", Dial(ctx).numberText.View(), dial_text::kBusySuffix)) {
            step = Step::Dial;
            break;
          }
          leaving = true;
        } else if (seen != WatchedLine::None) {
          TakeMessageAway(ctx);
          // A modem that gave up says why; the reason stays long enough to
          // read before the question.
          if (seen == WatchedLine::NoDialTone) {
            ShowFor(ctx, dial_text::kNoDialTone, kFailureShowMs);
          } else if (seen == WatchedLine::CallFailed) {
            ShowFor(ctx, dial_text::kNoCarrier, kFailureShowMs);
          }
          if (AskYesNo(ctx, dial_text::kDisconnected)) {
            step = Step::Dial;
            break;
          }
          leaving = true;
        }
        if (WaitIsOver(ctx, dialStart)) leaving = true;
        if (screen.KeyWaiting() || leaving) step = Step::HangUp;
        break;
      }

      case Step::HangUp: {
        TakeMessageAway(ctx);
        ShowMessage(ctx, dial_text::kHangingUp, true);
        CloseSerialPort(ctx.runtime, port);
        screen.PauseMs(1500);
        TakeMessageAway(ctx);
        OpenWithSettings(ctx);  // a failed reopen shows at the next dial
        uint8_t key = leaving ? kEsc : ReadCommandKey(ctx);
        if (key == kSpace) {
          step = Step::Dial;
        } else if (key == kDownArrow) {
          Dial(ctx).numberText.Clear();
          step = Step::Scan;
        } else if (key == kUpArrow) {
          Dial(ctx).numberText.Clear();
          step = Step::Choose;
        } else {
          step = Step::Exiting;
        }
        break;
      }

      case Step::Exiting:
        ShowMessage(ctx, dial_text::kExiting, true);
        leaving = true;
        step = Step::Finish;
        break;

      case Step::Finish:
        break;
    }
  }

  DropWaitingKey(ctx);
  SoundAttention(ctx);
  screen.PauseMs(1000);
  TakeMessageAway(ctx);
}

}  // namespace ringpick
