#include "popup/windows.h"

#include <algorithm>
#include <string>

namespace ringpick {

namespace {

constexpr uint8_t kShadowColour = 0x08;
constexpr uint8_t kShadowMono = 0x07;
constexpr uint8_t kEsc = 27;
constexpr std::string_view kYesNo = "  (Y/N):";
constexpr std::string_view kCut = "...";

bool Low(Context& ctx) {
  return ctx.data().popup.windowsLow != 0;
}

void PaintShadow(Context& ctx, int left, int right, int bottom) {
  ScreenServices& s = ctx.screen;
  uint8_t attr = s.PickAttr(kShadowColour, kShadowMono);
  s.PaintAttr(2, bottom - 1, right + 1, attr);
  s.PaintAttr(2, bottom, right + 1, attr);
  s.PaintAttr(right - left + 1, bottom + 1, left + 2, attr);
}

// Shadow first, then the frame, so the frame is never darkened.
void DrawFrame(Context& ctx, const WindowSpan& span, int top, int bottom, std::string_view title) {
  PaintShadow(ctx, span.left, span.right, bottom);
  uint8_t frame = FrameAttr(ctx);
  ctx.screen.DrawBox(span.left, top, span.right, bottom, frame, frame, title);
}

int HelpTop(Context& ctx) {
  int h = ctx.screen.Height();
  return Low(ctx) ? h / 2 + 5 : h / 2 - 6;
}

}  // namespace

void InitPopupState(Context& ctx) {
  PopupState& p = ctx.data().popup;
  p.windowsLow = 1;
  p.helpWidth = 0;
  p.cursorRowAtPopup = 0;
  p.scanResume.inRow = 1;
  p.scanResume.column = 1;
}

uint8_t FrameAttr(Context& ctx) {
  const DialerSettings& s = ctx.data().settings;
  return ctx.screen.PickAttr(s.frameColor, s.frameMono);
}
uint8_t TextAttr(Context& ctx) {
  const DialerSettings& s = ctx.data().settings;
  return ctx.screen.PickAttr(s.textColor, s.textMono);
}
uint8_t HelpAttr(Context& ctx) {
  const DialerSettings& s = ctx.data().settings;
  return ctx.screen.PickAttr(s.helpColor, s.helpMono);
}
uint8_t FieldAttr(Context& ctx) {
  const DialerSettings& s = ctx.data().settings;
  return ctx.screen.PickAttr(s.fieldColor, s.fieldMono);
}

WindowSpan SpanFor(Context& ctx, int length) {
  int w = ctx.screen.Width();
  // The window's right edge plus its two shadow columns must stay on the
  // screen; a longer text would have the window written outside it.
  int maxHalf = std::max(0, w / 2 - 5);
  length = std::clamp(length, 0, 2 * maxHalf + 1);
  return WindowSpan{w / 2 - length / 2 - 3, w / 2 + length / 2 + 3, length};
}

int MainRow(Context& ctx) {
  int h = ctx.screen.Height();
  return Low(ctx) ? h / 2 + 2 : h / 2 - 9;
}

void PopupBox(Context& ctx, int width, bool show) {
  ScreenServices& s = ctx.screen;
  PopupState& p = ctx.data().popup;
  if (!show) {
    s.RestoreRect(1, 1, s.Width(), s.Height(), p.savedScreen);
    s.RestoreCursor(p.savedCursor);
    return;
  }
  int h = s.Height();
  int top = Low(ctx) ? h / 2 + 1 : h / 2 - 10;
  int bottom = top + 2;
  WindowSpan span = SpanFor(ctx, width);
  DrawFrame(ctx, span, top, bottom, kMainTitle);
  s.FillRect(span.left + 1, top + 1, span.right - 1, top + 1, ' ', TextAttr(ctx));
}

void HelpLine(Context& ctx, std::string_view text) {
  PopupState& p = ctx.data().popup;
  if (!ctx.data().settings.showHelp) return;
  p.helpWidth = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  int top = HelpTop(ctx);
  WindowSpan span = SpanFor(ctx, static_cast<int>(text.size()));
  DrawFrame(ctx, span, top, top + 2, kHelpTitle);
  uint8_t attr = HelpAttr(ctx);
  ctx.screen.FillRect(span.left + 1, top + 1, span.right - 1, top + 1, ' ', attr);
  ctx.screen.PutText(text.substr(0, span.length), top + 1, span.left + 2, attr);
}

void HelpLine2(Context& ctx, std::string_view text) {
  PopupState& p = ctx.data().popup;
  if (!ctx.data().settings.showHelp) return;
  // Never narrower than the first line, whose window this one closes around.
  std::string line(text);
  if (line.size() < p.helpWidth) line.resize(p.helpWidth, ' ');
  int h = ctx.screen.Height();
  int top = HelpTop(ctx);
  int bottom = Low(ctx) ? h / 2 + 9 : h / 2 - 2;
  WindowSpan span = SpanFor(ctx, static_cast<int>(line.size()));
  DrawFrame(ctx, span, top, bottom, kHelpTitle);
  uint8_t attr = HelpAttr(ctx);
  ctx.screen.FillRect(span.left + 1, bottom - 2, span.right - 1, bottom - 1, ' ', attr);
  ctx.screen.PutText(std::string_view(line).substr(0, span.length), bottom - 1, span.left + 2,
                     attr);
}

void ShowMessage(Context& ctx, std::string_view text, bool show) {
  PopupBox(ctx, static_cast<int>(text.size()), show);
  if (!show) return;
  WindowSpan span = SpanFor(ctx, static_cast<int>(text.size()));
  int row = MainRow(ctx);
  ctx.screen.PutText(text.substr(0, span.length), row, span.left + 2, TextAttr(ctx));
  bool underscore = text.find('_') != std::string_view::npos;
  ctx.screen.MoveCursor(underscore ? span.right - 18 : span.right - 3, row);
}

bool AskYesNo(Context& ctx, std::string_view question) {
  ScreenServices& s = ctx.screen;
  // A key typed before the question was shown is no answer to it; an
  // extended key is dropped whole, scan code included.
  if (s.KeyWaiting() && s.NextKey() == 0) s.NextKey();
  std::string text(question);
  text += kYesNo;
  ShowMessage(ctx, text, true);
  uint8_t answer = 0;
  while (answer != 'Y' && answer != 'N' && answer != kEsc) {
    uint8_t k = s.NextKey();
    // The scan code of an extended key is no answer either: Alt-2 (79h)
    // would read as "y".
    if (k == 0) {
      s.NextKey();
      continue;
    }
    answer = (k >= 'a' && k <= 'z') ? static_cast<uint8_t>(k - 'a' + 'A') : k;
  }
  ShowMessage(ctx, "", false);
  return answer == 'Y';
}

bool AskYesNoAbout(Context& ctx, std::string_view before, std::string_view number,
                   std::string_view after) {
  const int widest = SpanFor(ctx, ctx.screen.Width()).length;
  const int room = widest - static_cast<int>(before.size() + after.size() + kYesNo.size());
  std::string question(before);
  if (static_cast<int>(number.size()) <= room) {
    question += number;
  } else if (room > static_cast<int>(kCut.size())) {
    question += number.substr(0, room - kCut.size());
    question += kCut;
  }
  question += after;
  return AskYesNo(ctx, question);
}

uint8_t ReadCommandKey(Context& ctx) {
  for (;;) {
    uint8_t k = ctx.screen.NextKey();
    if (k != 0) return k;
    uint8_t scan = ctx.screen.NextKey();
    if (scan <= 127) return static_cast<uint8_t>(scan + 128);
  }
}

pc::String255 UpperText(std::string_view text) {
  pc::String255 out(text);
  for (size_t i = 0; i < out.Size(); ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

}  // namespace ringpick
