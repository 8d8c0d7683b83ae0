#include "dialing/popup_cycle.h"

#include <optional>

#include "dialing/audio_prompts.h"
#include "dialing/configuration.h"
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

// --- The steps of the dial sequence, in the order a call takes them ---

enum class NumberFrom { ScreenScan, Keyboard };

// What a call leaves the user with: dial again, a new number from the
// screen scan or the keyboard, the sequence's end with " Exiting . . ."
// (the user's choice after hanging up), or its end without a word.
enum class AfterCall { Redial, Rescan, NewNumber, Exit, Leave };

// How a watch of the line ends: a redial the user asked for after a busy
// line or a disconnection, a key pressed, or the user declining, the wait
// period running out.
enum class WatchEnd { Redial, KeyPressed, Leave };

// The number to dial: the screen scan's find or, where there is none or
// the user asked for a new one, what the user types. False: no number.
bool TakeNumber(Context& ctx, NumberFrom from) {
  Dial(ctx).numberText.Clear();
  if (from == NumberFrom::ScreenScan) ScanScreen(ctx, Dial(ctx).numberText);
  if (Dial(ctx).numberText.Empty()) {
    HelpLine(ctx, kManualEntryHelp);
    if (AnyPrefixSet(ctx)) HelpLine2(ctx, kPrefixHelp);
    EditNumber(ctx, Dial(ctx).numberText);
    if (Dial(ctx).numberText == kNumberDone) Dial(ctx).numberText.Clear();
    pc::ShortString<10> areaCode = ctx.data().settings.areaCode;
    MatchesMask(Dial(ctx).numberText, areaCode.View());
  }
  return !Dial(ctx).numberText.Empty();
}

// The modem's result format and dialling mode. False: Esc.
bool PrepareModem(Context& ctx, int port) {
  ScreenServices& screen = ctx.screen;
  DropWaitingKey(ctx);
  ShowMessage(ctx, dial_text::kPreparing, true);
  HelpLine(ctx, dial_text::kAbortHelp);
  if (ModemVerboseResults(ctx.runtime, port)) screen.PauseMs(1000);
  if (ModemResultsOn(ctx.runtime, port)) screen.PauseMs(1000);
  if (ModemToneDialing(ctx.runtime, port)) screen.PauseMs(1000);
  const bool aborted = EscTyped(ctx);
  TakeMessageAway(ctx);
  return !aborted;
}

// The dial command, sent again for as long as the user wants another try.
// False: the user gave up.
bool DialNumber(Context& ctx, int port) {
  for (;;) {
    pc::String255 number = Dial(ctx).numberText;
    if (ModemDial(ctx.runtime, port, number.View())) return true;
    if (!AskYesNo(ctx, dial_text::kRetry)) return false;
  }
}

// "Dialing ..." while the modem dials, then its result code. The call's
// start (seconds since midnight), or nothing for Esc.
std::optional<uint32_t> AwaitResult(Context& ctx, int port) {
  ScreenServices& screen = ctx.screen;
  pc::String255 text("Dialing ");
  text.Append(Dial(ctx).numberText.View());
  text.Append(" . . .");
  ShowMessage(ctx, text.View(), true);
  HelpLine(ctx, dial_text::kAbortHelp);
  const uint32_t dialStart = screen.SecondsOfDay();
  screen.PauseMs(2000);
  if (EscTyped(ctx)) {
    TakeMessageAway(ctx);
    return std::nullopt;
  }
  Dial(ctx).resultCode = static_cast<uint16_t>(ReadModemResult(ctx.runtime, port));
  screen.PauseMs(3500);
  TakeMessageAway(ctx);
  return dialStart;
}

// What the result code means for the user. False: the modem is not
// responding, and the sequence ends.
bool ReportResult(Context& ctx) {
  switch (ClassifyResult(static_cast<int16_t>(static_cast<uint16_t>(Dial(ctx).resultCode)))) {
    case ResultClass::GoAhead:
      ShowMessage(ctx, dial_text::kGoAhead, true);
      HelpLine(ctx, dial_text::kGoAheadHelp);
      SoundAttention(ctx);
      return true;
    case ResultClass::Ringing:
      ShowMessage(ctx, dial_text::kRinging, true);
      return true;
    case ResultClass::NoCarrier:
      ShowMessage(ctx, dial_text::kNoCarrier, true);
      return true;
    case ResultClass::NoDialTone:
      ShowMessage(ctx, dial_text::kNoDialTone, true);
      return true;
    case ResultClass::NotResponding:
      ShowMessage(ctx, dial_text::kNotResponding, true);
      SoundError(ctx);
      ctx.screen.PauseMs(kFailureShowMs);
      return false;
  }
  return true;  // not reached: every class has its case
}

// The modem's replies a second at a time, until a key, a busy line or a
// disconnection the user does not redial, or the end of the wait period.
WatchEnd WatchLine(Context& ctx, int port, uint32_t dialStart) {
  ScreenServices& screen = ctx.screen;
  StartWatch(ctx.runtime);
  for (;;) {
    bool leaving = false;
    screen.PauseMs(1000);
    WatchedLine seen = TakeWatchedReplies(ctx.runtime, port);
    if (seen == WatchedLine::Busy) {
      TakeMessageAway(ctx);
      if (AskYesNoAbout(ctx, "", Dial(ctx).numberText.View(), dial_text::kBusySuffix)) {
        return WatchEnd::Redial;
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
      if (AskYesNo(ctx, dial_text::kDisconnected)) return WatchEnd::Redial;
      leaving = true;
    }
    if (WaitIsOver(ctx, dialStart)) leaving = true;
    // The key test comes first: it takes its time even when leaving.
    if (screen.KeyWaiting() || leaving) return leaving ? WatchEnd::Leave : WatchEnd::KeyPressed;
  }
}

// Hangs up by closing the port and opens it again for the next call; the
// key after it says what comes next (none is read when the watch ended
// the call).
AfterCall HangUp(Context& ctx, int port, WatchEnd end) {
  TakeMessageAway(ctx);
  ShowMessage(ctx, dial_text::kHangingUp, true);
  CloseSerialPort(ctx.runtime, port);
  ctx.screen.PauseMs(1500);
  TakeMessageAway(ctx);
  OpenWithSettings(ctx);  // a failed reopen shows at the next dial
  const uint8_t key = end == WatchEnd::Leave ? kEsc : ReadCommandKey(ctx);
  switch (key) {
    case kSpace:
      return AfterCall::Redial;
    case kDownArrow:
      return AfterCall::Rescan;
    case kUpArrow:
      return AfterCall::NewNumber;
    default:
      return AfterCall::Exit;
  }
}

// One number's calls: dial, the result, the report and the watch, redialled
// as often as the user asks, up to hanging up.
AfterCall CallNumber(Context& ctx, int port) {
  for (;;) {
    if (!DialNumber(ctx, port)) return AfterCall::Leave;
    const std::optional<uint32_t> dialStart = AwaitResult(ctx, port);
    if (!dialStart || !ReportResult(ctx)) return AfterCall::Leave;
    const WatchEnd end = WatchLine(ctx, port, *dialStart);
    if (end == WatchEnd::Redial) continue;
    const AfterCall after = HangUp(ctx, port, end);
    if (after != AfterCall::Redial) return after;
  }
}

// The sequence's end: the pop-up says goodbye with the attention sound.
// Keys typed meanwhile stay in the buffer, in order, for the program the
// pop-up interrupted; only a Ctrl+Break's empty key goes (KeyWaiting takes
// it), since Ctrl+Break does nothing during a pop-up.
void EndSequence(Context& ctx) {
  SoundAttention(ctx);
  ctx.screen.PauseMs(1000);
  TakeMessageAway(ctx);
  ctx.screen.KeyWaiting();
}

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
  ctx.runtime.RegisterCode(at, "ringpick: PopupCycle", [program](pc::Processor&) {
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
  const int port = ctx.data().settings.port;
  SoundAttention(ctx);
  NumberFrom from = NumberFrom::ScreenScan;
  while (TakeNumber(ctx, from) && PrepareModem(ctx, port)) {
    const AfterCall after = CallNumber(ctx, port);
    if (after == AfterCall::Leave) break;
    if (after == AfterCall::Exit) {
      ShowMessage(ctx, dial_text::kExiting, true);
      break;
    }
    from = after == AfterCall::Rescan ? NumberFrom::ScreenScan : NumberFrom::Keyboard;
  }
  EndSequence(ctx);
}

}  // namespace ringpick
