// The screen toolkit over the platform: cells are written straight into
// video memory at the BIOS's active page, the cursor goes through interrupt
// 10h, keys through interrupt 16h, pauses through interrupt 15h function
// 86h, tones through timer counter 2 and port 61h, and the time of day from
// the BIOS tick count (interrupt 1Ah).
#include "screen/screen_services.h"

#include <algorithm>
#include <string>

namespace ringpick {

namespace {

constexpr uint8_t kMonoMode = 0x07;
constexpr uint32_t kTimerHz = 1193182;
constexpr uint16_t kColourUnderline = 0x0607;
constexpr uint16_t kMonoUnderline = 0x0B0C;
constexpr uint8_t kSpeakerBits = 0x03;  // port 61h: counter 2 gate and speaker data

// The BIOS data area fields the toolkit reads.
constexpr pc::FarPtr kBdaPageStart{0x4E, 0x40};     // word: offset of the active page
constexpr pc::FarPtr kBdaMidnight{0x70, 0x40};      // byte: the day rolled over
constexpr pc::FarPtr kBdaRowsMinusOne{0x84, 0x40};  // byte, EGA and later
constexpr pc::FarPtr kBdaCharHeight{0x85, 0x40};    // word: scan lines per character

// Code page 437 frame characters.
constexpr char kTopLeft = '\xD5';
constexpr char kTopRight = '\xB8';
constexpr char kBottomLeft = '\xD4';
constexpr char kBottomRight = '\xBE';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xB3';

bool IsNumeric(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.';
}

}  // namespace

ScreenServices::ScreenServices(pc::Runtime& runtime, pc::FarPtr state)
    : runtime_(runtime), state_(state) {}

ScreenState& ScreenServices::State() {
  return runtime_.memory().Ref<ScreenState>(state_);
}

void ScreenServices::Init() {
  State() = ScreenState{};
  State().currentAttr = 0x07;
  RefreshScreenInfo();
}

void ScreenServices::RefreshScreenInfo() {
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x0F);
  cpu.Int(0x10);
  ScreenState& s = State();
  s.videoMode = static_cast<uint8_t>(cpu.r.AL() & 0x7F);
  s.columns = cpu.r.AH();
  // BIOSes before the EGA leave 0040:0084 at 0: their screens have 25 rows.
  uint8_t rowsMinusOne = runtime_.memory().Read8(kBdaRowsMinusOne);
  s.rows = static_cast<uint8_t>(rowsMinusOne == 0 ? 25 : rowsMinusOne + 1);
  s.textMode = (s.videoMode <= 3 || s.videoMode == kMonoMode) ? 1 : 0;
  s.colour = s.videoMode != kMonoMode ? 1 : 0;
  s.videoSegment = s.videoMode == kMonoMode ? 0xB000 : 0xB800;
}

int ScreenServices::Width() {
  return State().columns;
}
int ScreenServices::Height() {
  return State().rows;
}
bool ScreenServices::IsTextMode() {
  return State().textMode != 0;
}
bool ScreenServices::IsColour() {
  return State().colour != 0;
}
uint8_t ScreenServices::VideoMode() {
  return State().videoMode;
}

uint8_t ScreenServices::PickAttr(uint8_t colourAttr, uint8_t monoAttr) {
  return IsColour() ? colourAttr : monoAttr;
}

// --- Cursor ---

ScreenServices::CursorPosition ScreenServices::HardwareCursorPos() {
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x03);
  cpu.r.SetBH(0);
  cpu.Int(0x10);
  return CursorPosition{cpu.r.DH() + 1, cpu.r.DL() + 1};
}

void ScreenServices::SaveCursor(SavedCursor& out) {
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x03);
  cpu.r.SetBH(0);
  cpu.Int(0x10);
  out.position = cpu.r.dx;
  out.shape = cpu.r.cx;
}

void ScreenServices::RestoreCursor(const SavedCursor& saved) {
  // The record may live in memory that the calls below never touch, but it
  // is read before the first call all the same.
  uint16_t position = saved.position, shape = saved.shape;
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x02);
  cpu.r.SetBH(0);
  cpu.r.dx = position;
  cpu.Int(0x10);
  cpu.r.SetAH(0x01);
  cpu.r.cx = shape;
  cpu.Int(0x10);
}

void ScreenServices::UnderlineCursor() {
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x01);
  // The mono underline sits on lines 11-12 of a 14-line cell; the 8-line
  // font of 43 and 50 rows has it on 6-7 like the colour one.
  cpu.r.cx = IsColour() || runtime_.memory().Read16(kBdaCharHeight) <= 8 ? kColourUnderline
                                                                         : kMonoUnderline;
  cpu.Int(0x10);
}

void ScreenServices::MoveCursor(int column, int row) {
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x02);
  cpu.r.SetBH(0);
  cpu.r.SetDH(static_cast<uint8_t>(std::clamp(row, 1, 256) - 1));
  cpu.r.SetDL(static_cast<uint8_t>(std::clamp(column, 1, 256) - 1));
  cpu.Int(0x10);
}

int ScreenServices::CursorRowNow() {
  return HardwareCursorPos().row;
}

// --- Cells ---

std::optional<pc::Linear> ScreenServices::CellAddress(int row, int column) {
  ScreenState& s = State();
  if (row < 1 || row > s.rows || column < 1 || column > s.columns) return std::nullopt;
  uint16_t pageStart = runtime_.memory().Read16(kBdaPageStart);
  return (pc::Linear{s.videoSegment} << 4) + pageStart +
         static_cast<pc::Linear>(((row - 1) * s.columns + (column - 1)) * 2);
}

void ScreenServices::SaveRect(int left, int top, int right, int bottom, pc::FarPtr buffer) {
  pc::Memory& mem = runtime_.memory();
  pc::Linear out = buffer.ToLinear();
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col, out += 2) {
      auto at = CellAddress(row, col);
      mem.Write16(out, at ? mem.Read16(*at) : 0x0720);
    }
  }
}

void ScreenServices::RestoreRect(int left, int top, int right, int bottom, pc::FarPtr buffer) {
  pc::Memory& mem = runtime_.memory();
  pc::Linear in = buffer.ToLinear();
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col, in += 2) {
      if (auto at = CellAddress(row, col)) mem.Write16(*at, mem.Read16(in));
    }
  }
}

void ScreenServices::FillRect(int left, int top, int right, int bottom, char ch, uint8_t attr) {
  pc::Memory& mem = runtime_.memory();
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      if (auto at = CellAddress(row, col))
        mem.Write16(*at, static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
    }
  }
}

void ScreenServices::PutCell(int row, int column, char ch, uint8_t attr) {
  if (auto at = CellAddress(row, column))
    runtime_.memory().Write16(*at, static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
}

void ScreenServices::DrawBox(int left, int top, int right, int bottom, uint8_t frameAttr,
                             uint8_t headerAttr, std::string_view header) {
  for (int col = left + 1; col < right; ++col) {
    PutCell(top, col, kHorizontal, frameAttr);
    PutCell(bottom, col, kHorizontal, frameAttr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    PutCell(row, left, kVertical, frameAttr);
    PutCell(row, right, kVertical, frameAttr);
  }
  PutCell(top, left, kTopLeft, frameAttr);
  PutCell(top, right, kTopRight, frameAttr);
  PutCell(bottom, left, kBottomLeft, frameAttr);
  PutCell(bottom, right, kBottomRight, frameAttr);
  int inner = right - left - 1;
  if (inner <= 0 || header.empty()) return;
  header = header.substr(0, static_cast<size_t>(inner));
  int length = static_cast<int>(header.size());
  PutText(header, top, left + (inner - length) / 2 + 1, headerAttr);
}

void ScreenServices::PutText(std::string_view text, int row, int column, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    int col = column + static_cast<int>(i);
    if (col > Width()) break;
    PutCell(row, col, text[i], attr);
  }
}

void ScreenServices::PutTextCentred(std::string_view text, int row, uint8_t attr) {
  int length = static_cast<int>(text.size());
  PutText(text, row, Width() / 2 - length / 2 + 1, attr);
}

void ScreenServices::PaintAttr(int count, int row, int column, uint8_t attr) {
  pc::Memory& mem = runtime_.memory();
  for (int i = 0; i < count; ++i) {
    if (auto at = CellAddress(row, column + i)) mem.Write8(*at + 1, attr);
  }
}

pc::String255 ScreenServices::ReadRowChars(int count, int row, int column) {
  pc::String255 out;
  pc::Memory& mem = runtime_.memory();
  for (int i = 0; i < count && out.Size() < pc::String255::kCapacity; ++i) {
    auto at = CellAddress(row, column + i);
    if (!at) break;
    out.Append(static_cast<char>(mem.Read8(*at)));
  }
  return out;
}

void ScreenServices::BlankScreen() {
  FillRect(1, 1, Width(), Height(), ' ', CurrentAttr());
}

uint8_t ScreenServices::CurrentAttr() {
  return State().currentAttr;
}
void ScreenServices::SetCurrentAttr(uint8_t attr) {
  State().currentAttr = attr;
}

// --- Keys ---

// The empty key Ctrl+Break leaves is taken here, so that a key reported
// waiting is one NextKey returns at once: Ctrl+Break does nothing.
bool ScreenServices::KeyWaiting() {
  if (State().pendingScan != 0) return true;
  pc::Processor& cpu = runtime_.cpu();
  for (;;) {
    cpu.r.SetAH(0x01);
    cpu.Int(0x16);
    if (cpu.r.ZeroFlag()) return false;
    if (cpu.r.ax != 0) return true;
    cpu.r.SetAH(0x00);
    cpu.Int(0x16);
  }
}

uint8_t ScreenServices::NextKey() {
  ScreenState& s = State();
  if (s.pendingScan != 0) {
    uint8_t scan = s.pendingScan;
    s.pendingScan = 0;
    return scan;
  }
  pc::Processor& cpu = runtime_.cpu();
  while (true) {
    cpu.r.SetAH(0x00);
    cpu.Int(0x16);
    // Ctrl+Break leaves an empty key: it carries neither character nor scan code.
    if (cpu.r.ax != 0) break;
  }
  uint8_t ch = cpu.r.AL();
  if (ch == 0) State().pendingScan = cpu.r.AH();
  return ch;
}

uint16_t ScreenServices::NextKeyCode() {
  uint8_t ch = NextKey();
  if (ch != 0) return ch;
  return static_cast<uint16_t>(0x100 | NextKey());
}

// --- Time and sound ---

void ScreenServices::PauseMs(uint32_t ms) {
  pc::Processor& cpu = runtime_.cpu();
  uint64_t us = uint64_t{ms} * 1000;
  while (us > 0) {
    uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(us, 0xFFFFFFFFu));
    cpu.r.SetAH(0x86);
    cpu.r.cx = static_cast<uint16_t>(part >> 16);
    cpu.r.dx = static_cast<uint16_t>(part);
    cpu.Int(0x15);
    us -= part;
  }
}

void ScreenServices::ToneOn(uint16_t hz) {
  if (hz == 0) {
    ToneOff();
    return;
  }
  uint32_t divisor = std::clamp<uint32_t>((kTimerHz + hz / 2) / hz, 1, 0xFFFF);
  pc::Processor& cpu = runtime_.cpu();
  cpu.Out(0x43, 0xB6);  // counter 2, both bytes, square wave
  cpu.Out(0x42, static_cast<uint8_t>(divisor));
  cpu.Out(0x42, static_cast<uint8_t>(divisor >> 8));
  uint8_t control = cpu.In(0x61);
  if ((control & kSpeakerBits) != kSpeakerBits)
    cpu.Out(0x61, static_cast<uint8_t>(control | kSpeakerBits));
}

void ScreenServices::ToneOff() {
  pc::Processor& cpu = runtime_.cpu();
  uint8_t control = cpu.In(0x61);
  cpu.Out(0x61, static_cast<uint8_t>(control & ~kSpeakerBits));
}

uint32_t ScreenServices::SecondsOfDay() {
  pc::Processor& cpu = runtime_.cpu();
  cpu.r.SetAH(0x00);
  cpu.Int(0x1A);
  uint32_t ticks = (uint32_t{cpu.r.cx} << 16) | cpu.r.dx;
  // Reading the count takes the midnight flag with it; DOS needs it for its
  // date, so it is put back.
  if (cpu.r.AL() != 0) runtime_.memory().Write8(kBdaMidnight, cpu.r.AL());
  // The last whole second whose tick count has been reached.
  uint64_t seconds = ((uint64_t{ticks} + 1) * 65536 + kTimerHz - 1) / kTimerHz - 1;
  return static_cast<uint32_t>(std::min<uint64_t>(seconds, 86399));
}

// --- Field editing ---

void ScreenServices::AddExitKey(uint16_t key, uint8_t command) {
  ScreenState& s = State();
  for (int i = 0; i < s.exitKeyCount; ++i) {
    if (s.exitKeys[i].key == key) {
      s.exitKeys[i].command = command;
      return;
    }
  }
  if (s.exitKeyCount >= ScreenState::kMaxExitKeys) return;  // the table is full
  s.exitKeys[s.exitKeyCount].key = key;
  s.exitKeys[s.exitKeyCount].command = command;
  ++s.exitKeyCount;
}

std::optional<uint8_t> ScreenServices::ExitCommand(uint16_t key) {
  ScreenState& s = State();
  for (int i = 0; i < s.exitKeyCount; ++i) {
    if (s.exitKeys[i].key == key) return s.exitKeys[i].command;
  }
  if (key == key::kEnter) return cmdSelect;
  if (key == key::kEsc) return cmdQuit;
  return std::nullopt;
}

uint8_t ScreenServices::EditField(std::string_view prompt, int row, int column, int maxLength,
                                  int width, CharClass charClass, uint8_t promptAttr,
                                  uint8_t fieldAttr, pc::String255& text, FieldStart start) {
  // The prompt may lie in the same memory as anything the calls below touch.
  std::string promptText(prompt);
  if (maxLength >= 255) maxLength = 254;
  if (maxLength < 1) maxLength = 1;
  if (width <= 0 || width > maxLength) width = maxLength;
  PutText(promptText, row, column, promptAttr);
  int fieldColumn = column + static_cast<int>(promptText.size());
  width = std::max(1, std::min(width, Width() - fieldColumn + 1));

  std::string value(text.View().substr(0, static_cast<size_t>(maxLength)));
  bool insert = true;
  bool offered = start == FieldStart::Offer;
  auto lastPos = [&] { return std::min(static_cast<int>(value.size()), maxLength - 1); };
  int pos = lastPos();
  int offset = 0;

  while (true) {
    pos = std::clamp(pos, 0, lastPos());
    if (pos < offset) offset = pos;
    if (pos >= offset + width) offset = pos - width + 1;
    for (int i = 0; i < width; ++i) {
      size_t at = static_cast<size_t>(offset + i);
      PutCell(row, fieldColumn + i, at < value.size() ? value[at] : ' ', fieldAttr);
    }
    MoveCursor(fieldColumn + pos - offset, row);
    text.Assign(value);

    uint16_t k = NextKeyCode();
    if (auto command = ExitCommand(k)) return *command;
    const bool typed =
        k >= 0x20 && k <= 0xFF && (charClass == CharClass::Any || IsNumeric(static_cast<char>(k)));
    if (offered && typed) {
      value.clear();
      pos = 0;
    }
    offered = false;
    switch (k) {
      case key::kLeft:
        --pos;
        break;
      case key::kRight:
        ++pos;
        break;
      case key::kHome:
        pos = 0;
        break;
      case key::kEnd:
        pos = lastPos();
        break;
      case key::kInsert:
        insert = !insert;
        break;
      case key::kDelete:
        if (pos < static_cast<int>(value.size())) value.erase(static_cast<size_t>(pos), 1);
        break;
      case key::kBackspace:
        if (pos > 0) {
          // At the end of a full field the cursor stands on the last
          // character, which is the one to go.
          bool onLastOfFull = static_cast<int>(value.size()) == maxLength && pos == maxLength - 1;
          int erase = onLastOfFull ? pos : pos - 1;
          value.erase(static_cast<size_t>(erase), 1);
          pos = erase;
        }
        break;
      default: {
        if (!typed) break;  // other extended and control keys do nothing
        char c = static_cast<char>(k);
        bool full = static_cast<int>(value.size()) >= maxLength;
        if (insert || pos >= static_cast<int>(value.size())) {
          if (full) break;  // a full field takes no more characters
          value.insert(static_cast<size_t>(pos), 1, c);
        } else {
          value[static_cast<size_t>(pos)] = c;
        }
        ++pos;
        break;
      }
    }
  }
}

}  // namespace ringpick
