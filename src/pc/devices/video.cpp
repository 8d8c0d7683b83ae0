#include "pc/devices/video.h"

#include <algorithm>

namespace pc {

namespace {

std::array<uint8_t, 768> BuildDefaultDac() {
  std::array<uint8_t, 768> dac{};
  auto set = [&](int i, int r, int g, int b) {
    dac[i * 3] = static_cast<uint8_t>(r);
    dac[i * 3 + 1] = static_cast<uint8_t>(g);
    dac[i * 3 + 2] = static_cast<uint8_t>(b);
  };
  static constexpr int kText[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, kText[i][0], kText[i][1], kText[i][2]);
  static constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, kGreys[i], kGreys[i], kGreys[i]);
  // Each ring: five levels from the ring's low to its high; around the hue
  // wheel each component rises over 4 steps, stays high 8, falls over 4 and
  // stays low 8, red starting at hue 0, green at 8, blue at 16.
  static constexpr int kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int ring = 0; ring < 9; ++ring) {
    const int* l = kRings[ring];
    for (int h = 0; h < 24; ++h) {
      auto level = [&](int phase) {
        const int s = ((h - phase) % 24 + 24) % 24;
        return s < 4 ? l[s] : s < 12 ? l[4] : s < 16 ? l[16 - s] : l[0];
      };
      set(32 + ring * 24 + h, level(0), level(8), level(16));
    }
  }
  return dac;
}

}  // namespace

const std::array<uint8_t, 768>& Video::DefaultDac() {
  static const std::array<uint8_t, 768> dac = BuildDefaultDac();
  return dac;
}

void Video::PowerOn() {
  mode_ = Mode{};
  dac_ = DefaultDac();
  dacRead_ = dacWrite_ = 0;
  crtc_ = {};
  crtc_[CursorStart] = 0x06;
  crtc_[CursorEnd] = 0x07;
  crtcIndex_ = 0;
}

void Video::SetMode(const Mode& mode) {
  mode_ = mode;
  // The BIOS loads the power-on palette with every mode.
  dac_ = DefaultDac();
  crtc_[StartHigh] = crtc_[StartLow] = 0;
  crtc_[CursorHigh] = crtc_[CursorLow] = 0;
}

ScreenSnapshot Video::Snapshot() const {
  ScreenSnapshot s{};
  s.columns = mode_.columns;
  s.rows = mode_.rows;
  s.mode = mode_.number;
  s.textMode = mode_.textMode;
  s.colour = mode_.colour;
  int location = (crtc_[CursorHigh] << 8) | crtc_[CursorLow];
  int start = (crtc_[StartHigh] << 8) | crtc_[StartLow];
  int cell = location - start;
  int cells = mode_.columns * mode_.rows;
  s.cursorRow = (cell >= 0 ? cell / mode_.columns : 0) + 1;
  s.cursorColumn = (cell >= 0 ? cell % mode_.columns : 0) + 1;
  uint8_t startLine = crtc_[CursorStart], endLine = crtc_[CursorEnd];
  s.cursorVisible = mode_.textMode && !(startLine & CursorOff) &&
                    (startLine & 0x1F) <= (endLine & 0x1F) && cell >= 0 && cell < cells;
  s.dac = dac_;
  s.cursorStart = startLine & 0x1F;
  s.cursorEnd = endLine & 0x1F;
  if (!mode_.textMode) {
    const Linear base = Linear{kGraphicsSegment} << 4;
    auto bytes = memory_.Span(base, size_t{kGraphicsWidth} * kGraphicsHeight);
    s.pixels.assign(bytes.begin(), bytes.end());
    return s;
  }
  s.cells.resize(static_cast<size_t>(cells));
  Linear base = (Linear{TextSegment()} << 4) + static_cast<Linear>(start) * 2;
  for (int i = 0; i < cells; ++i) s.cells[static_cast<size_t>(i)] = memory_.Read16(base + 2 * i);
  return s;
}

uint64_t Video::ShownChanges() {
  Linear base = Linear{kGraphicsSegment} << 4;
  size_t bytes = size_t{kGraphicsWidth} * kGraphicsHeight;
  if (mode_.textMode) {
    const int start = (crtc_[StartHigh] << 8) | crtc_[StartLow];
    base = (Linear{TextSegment()} << 4) + static_cast<Linear>(start) * 2;
    bytes = static_cast<size_t>(mode_.columns) * mode_.rows * 2;
  }
  auto shown = memory_.Span(base, bytes);
  const bool same = mode_.number == shownMode_ && crtc_ == shownCrtc_ && dac_ == shownDac_ &&
                    std::equal(shown.begin(), shown.end(), shownBytes_.begin(), shownBytes_.end());
  if (!same) {
    shownMode_ = mode_.number;
    shownCrtc_ = crtc_;
    shownDac_ = dac_;
    shownBytes_.assign(shown.begin(), shown.end());
    ++shownChanges_;
  }
  return shownChanges_;
}

uint8_t Video::ReadPort(uint16_t port) {
  if (port == kDacData) {
    const uint8_t v = dac_[static_cast<size_t>(dacRead_)];
    dacRead_ = (dacRead_ + 1) % static_cast<int>(dac_.size());
    return v;
  }
  if (port == kDacWriteIndex) return static_cast<uint8_t>(dacWrite_ / 3);
  if (port == kDacReadIndex) return 0x03;  // the DAC is in read mode
  switch (port & 0x0F) {
    case 0x4:
      return crtcIndex_;
    case 0x5:
      return crtcIndex_ < crtc_.size() ? crtc_[crtcIndex_] : 0xFF;
    case 0xA: {
      Micros inFrame = clock_.Now() % kFrameUs;
      bool retrace = inFrame >= kFrameUs - kRetraceUs;
      // The beam leaves each character row's display period briefly; every
      // other microsecond is close enough for programs that wait for it.
      bool inactive = retrace || (clock_.Now() & 1);
      return static_cast<uint8_t>((retrace ? VerticalRetrace : 0) |
                                  (inactive ? DisplayInactive : 0));
    }
    default:
      return 0xFF;
  }
}

void Video::WritePort(uint16_t port, uint8_t value) {
  if (port == kDacReadIndex || port == kDacWriteIndex) {
    (port == kDacReadIndex ? dacRead_ : dacWrite_) = value * 3;
    return;
  }
  if (port == kDacData) {
    dac_[static_cast<size_t>(dacWrite_)] = value & 0x3F;
    dacWrite_ = (dacWrite_ + 1) % static_cast<int>(dac_.size());
    return;
  }
  switch (port & 0x0F) {
    case 0x4:
      crtcIndex_ = value;
      break;
    case 0x5:
      if (crtcIndex_ < crtc_.size()) crtc_[crtcIndex_] = value;
      break;
    default:
      break;
  }
}

}  // namespace pc
