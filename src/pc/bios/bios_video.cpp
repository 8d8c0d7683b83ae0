// Interrupt 10h: text modes 00h-03h and 07h, graphics mode 13h; cursor
// shape and position through the CRTC; the light pen (never triggered);
// characters and attributes; scrolling; the border colour and CGA palette
// (kept in the data area); teletype; write string; fonts 8x8, 8x14 and 8x16
// with 200, 350 or 400 scan lines for 25, 43 and 50 rows; the adapter
// queries programs use to tell EGA/VGA.
#include <algorithm>

#include "pc/bios/bios.h"
#include "pc/devices/pit8254.h"
#include "pc/devices/port_b.h"

namespace pc {

namespace {
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNormalAttr = 0x07;
constexpr uint16_t kTextMemoryBytes = 0x8000;
constexpr uint16_t kGraphicsWidth = 320;
constexpr uint32_t kGraphicsBytes = 320 * 200;

}  // namespace

std::optional<Bios::ModeInfo> Bios::FindMode(uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
      return ModeInfo{mode, 40, true, true};
    case 0x02:
    case 0x03:
      return ModeInfo{mode, 80, true, true};
    case 0x07:
      return ModeInfo{mode, 80, true, false};
    case 0x13:
      return ModeInfo{mode, 40, false, true};
    default:
      return std::nullopt;
  }
}

int Bios::ScanLines() {
  uint8_t f = Data().vgaFlags;
  if (f & kVga400Lines) return 400;
  if (f & kVga200Lines) return 200;
  return 350;
}

int Bios::Rows() {
  return Data().rowsMinusOne + 1;
}

bool Bios::TextMode() {
  auto info = FindMode(Data().videoMode);
  return info && info->textMode;
}

Linear Bios::CellAddress(int page, int row, int column) {
  BiosDataArea& d = Data();
  uint16_t segment = d.videoMode == 0x07 ? Video::kMonoSegment : Video::kColourSegment;
  return (Linear{segment} << 4) + static_cast<Linear>(page) * d.pageSize +
         static_cast<Linear>(row * d.columns + column) * 2;
}

void Bios::WriteCrtc(Cpu& cpu, uint8_t reg, uint8_t value) {
  uint16_t base = Data().crtcBase;
  cpu.Out(base, reg);
  cpu.Out(static_cast<uint16_t>(base + 1), value);
}

void Bios::UpdateHardwareCursor(Cpu& cpu) {
  BiosDataArea& d = Data();
  uint16_t pos = d.cursorPos[d.activePage & 7];
  int location = d.pageStart / 2 + (pos >> 8) * d.columns + (pos & 0xFF);
  WriteCrtc(cpu, Video::CursorHigh, static_cast<uint8_t>(location >> 8));
  WriteCrtc(cpu, Video::CursorLow, static_cast<uint8_t>(location));
}

void Bios::SetCursorShape(Cpu& cpu, uint8_t start, uint8_t end) {
  BiosDataArea& d = Data();
  d.cursorStart = start;
  d.cursorEnd = end;
  WriteCrtc(cpu, Video::CursorStart, start);
  WriteCrtc(cpu, Video::CursorEnd, end);
}

void Bios::SetCursor(Cpu& cpu, int page, int row, int column) {
  BiosDataArea& d = Data();
  page &= 7;
  d.cursorPos[page] = static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF));
  if (page == d.activePage) UpdateHardwareCursor(cpu);
}

void Bios::SetVideoMode(Cpu& cpu, uint8_t requested) {
  bool keepMemory = requested & 0x80;
  auto info = FindMode(static_cast<uint8_t>(requested & 0x7F));
  if (!info) return;  // a mode this adapter does not have: nothing changes
  BiosDataArea& d = Data();
  Video& video = m_.Get<Video>();
  int lines = ScanLines();
  int charHeight = !info->textMode ? 8 : lines == 400 ? 16 : lines == 350 ? 14 : 8;
  int rows = 25;
  d.videoMode = info->mode;
  d.columns = static_cast<uint16_t>(info->columns);
  d.pageSize = info->textMode ? static_cast<uint16_t>((info->columns * rows * 2 + 0xFF) & ~0xFF)
                              : static_cast<uint16_t>(kGraphicsBytes);
  d.pageStart = 0;
  for (auto& p : d.cursorPos) p = 0;
  d.activePage = 0;
  d.crtcBase = info->colour ? Video::kColourCrtc : Video::kMonoCrtc;
  d.rowsMinusOne = static_cast<uint8_t>(rows - 1);
  d.charHeight = static_cast<uint16_t>(charHeight);
  d.modeControl = info->textMode ? (info->columns == 80 ? 0x29 : 0x28) : 0x0E;
  d.equipment = static_cast<uint16_t>((d.equipment & ~0x0030) | (info->colour ? 0x0020 : 0x0030));
  if (!keepMemory) {
    Memory& mem = m_.memory();
    if (info->textMode) {
      Linear base = Linear{info->colour ? Video::kColourSegment : Video::kMonoSegment} << 4;
      for (Linear a = 0; a < kTextMemoryBytes; a += 2) {
        mem.Write8(base + a, kBlank);
        mem.Write8(base + a + 1, kNormalAttr);
      }
    } else {
      mem.Fill(Linear{Video::kGraphicsSegment} << 4, kGraphicsBytes, 0);
    }
  }
  video.SetMode(Video::Mode{info->mode, info->columns, rows, info->textMode, info->colour});
  WriteCrtc(cpu, Video::StartHigh, 0);
  WriteCrtc(cpu, Video::StartLow, 0);
  if (info->colour)
    SetCursorShape(cpu, 0x06, 0x07);
  else
    SetCursorShape(cpu, 0x0B, 0x0C);
  UpdateHardwareCursor(cpu);
}

void Bios::LoadFont(Cpu& cpu, int charHeight) {
  if (!TextMode()) return;
  BiosDataArea& d = Data();
  int rows = std::max(1, ScanLines() / charHeight);
  d.rowsMinusOne = static_cast<uint8_t>(rows - 1);
  d.charHeight = static_cast<uint16_t>(charHeight);
  d.pageSize = static_cast<uint16_t>((d.columns * rows * 2 + 0xFF) & ~0xFF);
  Video::Mode mode = m_.Get<Video>().CurrentMode();
  mode.rows = rows;
  m_.Get<Video>().SetMode(mode);
  if ((d.cursorEnd & 0x1F) >= charHeight)
    SetCursorShape(cpu, static_cast<uint8_t>(charHeight - 2), static_cast<uint8_t>(charHeight - 1));
  else
    SetCursorShape(cpu, d.cursorStart, d.cursorEnd);
  for (auto& p : d.cursorPos) {
    if ((p >> 8) >= rows) p = static_cast<uint16_t>(((rows - 1) << 8) | (p & 0xFF));
  }
  UpdateHardwareCursor(cpu);
}

void Bios::Scroll(int lines, bool up, uint8_t attr, int top, int left, int bottom, int right) {
  if (!TextMode()) return;
  BiosDataArea& d = Data();
  int rows = Rows(), cols = d.columns;
  bottom = std::min(bottom, rows - 1);
  right = std::min(right, cols - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  Memory& mem = m_.memory();
  int page = d.activePage;
  auto copyRow = [&](int from, int to) {
    for (int c = left; c <= right; ++c)
      mem.Write16(CellAddress(page, to, c), mem.Read16(CellAddress(page, from, c)));
  };
  auto blankRow = [&](int row) {
    for (int c = left; c <= right; ++c)
      mem.Write16(CellAddress(page, row, c), static_cast<uint16_t>(attr << 8 | kBlank));
  };
  if (up) {
    for (int r = top; r + lines <= bottom; ++r) copyRow(r + lines, r);
    for (int r = bottom - lines + 1; r <= bottom; ++r) blankRow(r);
  } else {
    for (int r = bottom; r - lines >= top; --r) copyRow(r - lines, r);
    for (int r = top; r < top + lines; ++r) blankRow(r);
  }
}

void Bios::WriteCells(int page, uint8_t ch, std::optional<uint8_t> attr, int count) {
  if (!TextMode()) return;
  BiosDataArea& d = Data();
  page &= 7;
  uint16_t pos = d.cursorPos[page];
  int cell = (pos >> 8) * d.columns + (pos & 0xFF);
  int cells = Rows() * d.columns;
  Memory& mem = m_.memory();
  for (int i = 0; i < count && cell + i < cells; ++i) {
    Linear a = CellAddress(page, 0, 0) + static_cast<Linear>(cell + i) * 2;
    mem.Write8(a, ch);
    if (attr) mem.Write8(a + 1, *attr);
  }
}

void Bios::Beep(Cpu& cpu) {
  cpu.Out(0x43, 0xB6);
  cpu.Out(0x42, static_cast<uint8_t>(kBeepDivisor));
  cpu.Out(0x42, static_cast<uint8_t>(kBeepDivisor >> 8));
  uint8_t was = cpu.In(PortB::kPort);
  cpu.Out(PortB::kPort, static_cast<uint8_t>(was | PortB::Gate2 | PortB::SpeakerData));
  Wait(cpu, kBeepUs);
  cpu.Out(PortB::kPort, static_cast<uint8_t>(was & ~(PortB::Gate2 | PortB::SpeakerData)));
}

void Bios::Teletype(Cpu& cpu, int page, uint8_t ch, std::optional<uint8_t> attr) {
  BiosDataArea& d = Data();
  page &= 7;
  uint16_t pos = d.cursorPos[page];
  int row = pos >> 8, col = pos & 0xFF;
  int rows = Rows(), cols = d.columns;
  auto newLine = [&] {
    if (++row >= rows) {
      row = rows - 1;
      uint8_t fill = kNormalAttr;
      if (TextMode()) fill = m_.memory().Read8(CellAddress(page, row, col) + 1);
      Scroll(1, true, fill, 0, 0, rows - 1, cols - 1);
    }
  };
  switch (ch) {
    case 0x07:
      Beep(cpu);
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0A:
      newLine();
      break;
    case 0x0D:
      col = 0;
      break;
    default:
      if (TextMode()) {
        Linear a = CellAddress(page, row, col);
        m_.memory().Write8(a, ch);
        if (attr) m_.memory().Write8(a + 1, *attr);
      }
      if (++col >= cols) {
        col = 0;
        newLine();
      }
      break;
  }
  SetCursor(cpu, page, row, col);
}

void Bios::VideoWriteString(Cpu& cpu) {
  uint8_t how = cpu.r.AL();
  int page = cpu.r.BH();
  uint16_t saved = Data().cursorPos[page & 7];
  SetCursor(cpu, page, cpu.r.DH(), cpu.r.DL());
  FarPtr p = MakeFar(cpu.r.es, cpu.r.bp);
  for (int i = 0; i < cpu.r.cx; ++i) {
    uint8_t ch = m_.memory().Read8(p);
    p = p.Plus(1);
    uint8_t attr = cpu.r.BL();
    if (how & 0x02) {
      attr = m_.memory().Read8(p);
      p = p.Plus(1);
    }
    Teletype(cpu, page, ch, attr);
  }
  if (!(how & 0x01)) SetCursor(cpu, page, saved >> 8, saved & 0xFF);
}

void Bios::VideoGetCursor(Cpu& cpu) {
  const BiosDataArea& d = Data();
  cpu.r.dx = d.cursorPos[cpu.r.BH() & 7];
  cpu.r.SetCH(d.cursorStart);
  cpu.r.SetCL(d.cursorEnd);
  cpu.r.ax = 0;
}

void Bios::VideoLightPen(Cpu& cpu) {
  cpu.r.SetAH(0);  // never triggered
}

void Bios::VideoSelectPage(Cpu& cpu) {
  BiosDataArea& d = Data();
  int page = cpu.r.AL() & 7;
  if (!TextMode() || static_cast<uint32_t>(page + 1) * d.pageSize > kTextMemoryBytes) return;
  d.activePage = static_cast<uint8_t>(page);
  d.pageStart = static_cast<uint16_t>(page * d.pageSize);
  WriteCrtc(cpu, Video::StartHigh, static_cast<uint8_t>((d.pageStart / 2) >> 8));
  WriteCrtc(cpu, Video::StartLow, static_cast<uint8_t>(d.pageStart / 2));
  UpdateHardwareCursor(cpu);
}

void Bios::VideoScroll(Cpu& cpu) {
  Regs& r = cpu.r;
  Scroll(r.AL(), r.AH() == 0x06, r.BH(), r.CH(), r.CL(), r.DH(), r.DL());
}

void Bios::VideoReadCell(Cpu& cpu) {
  if (!TextMode()) {
    cpu.r.ax = 0;
    return;
  }
  uint16_t pos = Data().cursorPos[cpu.r.BH() & 7];
  cpu.r.ax = m_.memory().Read16(CellAddress(cpu.r.BH() & 7, pos >> 8, pos & 0xFF));
}

void Bios::VideoPalette(Cpu& cpu) {
  // BH 0: background and border colour (and intensity); BH 1: the palette
  // of the CGA graphics modes.
  BiosDataArea& d = Data();
  const Regs& r = cpu.r;
  if (r.BH() == 0) {
    d.palette = static_cast<uint8_t>((d.palette & 0xE0) | (r.BL() & 0x1F));
  } else if (r.BH() == 1) {
    d.palette = static_cast<uint8_t>((d.palette & ~0x20) | ((r.BL() & 1) << 5));
  }
}

std::optional<Linear> Bios::PixelAddress(const Regs& r) {
  if (Data().videoMode != 0x13 || r.cx >= kGraphicsWidth || r.dx >= 200) return std::nullopt;
  return (Linear{Video::kGraphicsSegment} << 4) + r.dx * kGraphicsWidth + r.cx;
}

void Bios::VideoGetMode(Cpu& cpu) {
  const BiosDataArea& d = Data();
  cpu.r.SetAL(d.videoMode);
  cpu.r.SetAH(static_cast<uint8_t>(d.columns));
  cpu.r.SetBH(d.activePage);
}

void Bios::VideoCharacterGenerator(Cpu& cpu) {
  Regs& r = cpu.r;
  switch (r.AL()) {
    case 0x11:
      LoadFont(cpu, 14);
      return;
    case 0x12:
      LoadFont(cpu, 8);
      return;
    case 0x14:
      LoadFont(cpu, 16);
      return;
    case 0x30:
      r.cx = Data().charHeight;
      r.SetDL(Data().rowsMinusOne);
      r.es = kRomSegment;
      r.bp = 0xFA6E;
      return;
    default:
      return;
  }
}

void Bios::VideoAlternateSelect(Cpu& cpu) {
  BiosDataArea& d = Data();
  Regs& r = cpu.r;
  if (r.BL() == 0x10) {
    r.SetBH(d.videoMode == 0x07 ? 1 : 0);
    r.SetBL(3);  // 256 KiB
    r.SetCH(0);
    r.SetCL(d.egaSwitches);
  } else if (r.BL() == 0x30 && r.AL() <= 2) {
    uint8_t f = static_cast<uint8_t>(d.vgaFlags & ~(kVga400Lines | kVga200Lines));
    if (r.AL() == 0) f |= kVga200Lines;
    if (r.AL() == 2) f |= kVga400Lines;
    d.vgaFlags = f;
    r.SetAL(0x12);
  }
}

void Bios::VideoDisplayCombination(Cpu& cpu) {
  if (cpu.r.AL() != 0x00) return;
  cpu.r.SetAL(0x1A);
  cpu.r.SetBL(Data().videoMode == 0x07 ? 0x07 : 0x08);
  cpu.r.SetBH(0);
}

void Bios::VideoSetMode(Cpu& cpu) {
  SetVideoMode(cpu, cpu.r.AL());
}

void Bios::VideoSetCursorShape(Cpu& cpu) {
  SetCursorShape(cpu, cpu.r.CH(), cpu.r.CL());
}

void Bios::VideoSetCursor(Cpu& cpu) {
  SetCursor(cpu, cpu.r.BH(), cpu.r.DH(), cpu.r.DL());
}

void Bios::VideoWriteCharAttr(Cpu& cpu) {
  WriteCells(cpu.r.BH(), cpu.r.AL(), cpu.r.BL(), cpu.r.cx);
}

void Bios::VideoWriteChar(Cpu& cpu) {
  WriteCells(cpu.r.BH(), cpu.r.AL(), std::nullopt, cpu.r.cx);
}

void Bios::VideoWritePixel(Cpu& cpu) {
  if (auto a = PixelAddress(cpu.r)) m_.memory().Write8(*a, cpu.r.AL());
}

void Bios::VideoReadPixel(Cpu& cpu) {
  if (auto a = PixelAddress(cpu.r)) cpu.r.SetAL(m_.memory().Read8(*a));
}

void Bios::VideoTeletype(Cpu& cpu) {
  Teletype(cpu, Data().activePage, cpu.r.AL(), std::nullopt);
}

// Function numbers (AH) no row names are answered with nothing changed, as a
// 1990 BIOS does.
const Bios::VideoFunctions& Bios::Int10Functions() {
  constexpr bool kOutput = true;
  static constexpr VideoFunctions table = [] {
    VideoFunctions t{};
    t[0x00] = {&Bios::VideoSetMode};
    t[0x01] = {&Bios::VideoSetCursorShape};
    t[0x02] = {&Bios::VideoSetCursor};
    t[0x03] = {&Bios::VideoGetCursor};
    t[0x04] = {&Bios::VideoLightPen};
    t[0x05] = {&Bios::VideoSelectPage};
    t[0x06] = {&Bios::VideoScroll, kOutput};
    t[0x07] = {&Bios::VideoScroll, kOutput};
    t[0x08] = {&Bios::VideoReadCell};
    t[0x09] = {&Bios::VideoWriteCharAttr, kOutput};
    t[0x0A] = {&Bios::VideoWriteChar, kOutput};
    t[0x0B] = {&Bios::VideoPalette};
    t[0x0C] = {&Bios::VideoWritePixel, kOutput};
    t[0x0D] = {&Bios::VideoReadPixel};
    t[0x0E] = {&Bios::VideoTeletype, kOutput};
    t[0x0F] = {&Bios::VideoGetMode};
    t[0x11] = {&Bios::VideoCharacterGenerator};
    t[0x12] = {&Bios::VideoAlternateSelect};
    t[0x13] = {&Bios::VideoWriteString, kOutput};
    t[0x1A] = {&Bios::VideoDisplayCombination};
    return t;
  }();
  return table;
}

void Bios::Int10(Cpu& cpu) {
  const VideoFunctions& table = Int10Functions();
  uint8_t ah = cpu.r.AH();
  if (ah >= table.size() || !table[ah].serve) return;
  if (table[ah].output) cpu.NoteWork();
  (this->*table[ah].serve)(cpu);
}

}  // namespace pc
