#include "pc/devices/video.h"

namespace pc {

void Video::PowerOn() {
  mode_ = Mode{};
  crtc_ = {};
  crtc_[CursorStart] = 0x06;
  crtc_[CursorEnd] = 0x07;
  crtcIndex_ = 0;
}

void Video::SetMode(const Mode& mode) {
  mode_ = mode;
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

uint8_t Video::ReadPort(uint16_t port) {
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
