// The display adapter: a colour/mono text adapter with the 6845-style CRTC
// registers that software touches (index/data at 3D4h/3D5h, 3B4h/3B5h for
// mono: cursor start 0Ah, cursor end 0Bh, start address 0Ch/0Dh, cursor
// location 0Eh/0Fh), the status port 3DAh/3BAh (display enable and vertical
// retrace, from virtual time), text memory at B800h (colour) or B000h (mono)
// and the 320x200 256-colour memory of mode 13h at A000h, with the colour
// DAC's 256 entries of 6-bit red, green and blue (3C7h read index, 3C8h
// write index, 3C9h data, three writes or reads an entry), set to the VGA's
// power-on palette.
//
// The video BIOS sets the mode (SetMode), as it would program the adapter;
// everything else reaches the adapter through ports and memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/board/machine.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/memory.h"
#include "pc/machine/scheduler.h"

namespace pc {

// What the front end draws.
struct ScreenSnapshot {
  int columns;
  int rows;
  uint8_t mode;
  bool textMode;
  bool colour;
  int cursorRow;     // from 1
  int cursorColumn;  // from 1
  bool cursorVisible;
  uint8_t cursorStart;  // the cursor's first and last scan line in the cell (CRTC 0Ah, 0Bh)
  uint8_t cursorEnd;
  std::vector<uint16_t> cells;   // row-major, character | attribute << 8; empty in graphics
  std::vector<uint8_t> pixels;   // mode 13h: 320x200 palette indices; empty in text modes
  std::array<uint8_t, 768> dac;  // 256 entries of red, green, blue, 0-63 each
};

class Video : public Component, public IoDevice {
 public:
  static constexpr uint16_t kColourSegment = 0xB800;
  static constexpr uint16_t kMonoSegment = 0xB000;
  static constexpr uint16_t kGraphicsSegment = 0xA000;
  static constexpr uint16_t kColourCrtc = 0x3D4;
  static constexpr uint16_t kMonoCrtc = 0x3B4;
  static constexpr uint16_t kDacReadIndex = 0x3C7;
  static constexpr uint16_t kDacWriteIndex = 0x3C8;
  static constexpr uint16_t kDacData = 0x3C9;
  // CRTC registers.
  enum Crtc : uint8_t {
    CursorStart = 0x0A,
    CursorEnd = 0x0B,
    StartHigh = 0x0C,
    StartLow = 0x0D,
    CursorHigh = 0x0E,
    CursorLow = 0x0F,
  };
  enum CursorBits : uint8_t { CursorOff = 0x20 };
  enum StatusBits : uint8_t { DisplayInactive = 0x01, VerticalRetrace = 0x08 };
  static constexpr Micros kFrameUs = 14286;  // 70 frames a second
  static constexpr Micros kRetraceUs = 1000;
  static constexpr int kGraphicsWidth = 320;
  static constexpr int kGraphicsHeight = 200;

  struct Mode {
    uint8_t number = 3;
    int columns = 80;
    int rows = 25;
    bool textMode = true;
    bool colour = true;
  };

  Video(Memory& memory, const Scheduler& clock) : memory_(memory), clock_(clock) {}

  void PowerOn() override;

  // Called by the video BIOS's mode set.
  void SetMode(const Mode& mode);
  const Mode& CurrentMode() const { return mode_; }
  uint16_t TextSegment() const { return mode_.colour ? kColourSegment : kMonoSegment; }

  ScreenSnapshot Snapshot() const;
  // Counts the changes to what the adapter shows (text or pixels, mode,
  // CRTC registers, palette), each counted when this is called: a front end
  // that looks again only when the count moved skips a screen that stayed.
  uint64_t ShownChanges();

  // The VGA's power-on palette: the 16 text colours, 16 greys, three rings of
  // 24 hues at three brightnesses, black.
  static const std::array<uint8_t, 768>& DefaultDac();

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

 private:
  Memory& memory_;
  const Scheduler& clock_;
  Mode mode_;
  std::array<uint8_t, 0x20> crtc_{};
  uint8_t crtcIndex_ = 0;
  std::array<uint8_t, 768> dac_{};
  int dacRead_ = 0;  // byte positions: entry * 3 + component
  int dacWrite_ = 0;
  // What ShownChanges last saw.
  std::vector<uint8_t> shownBytes_;
  std::array<uint8_t, 0x20> shownCrtc_{};
  std::array<uint8_t, 768> shownDac_{};
  uint8_t shownMode_ = 0xFF;
  uint64_t shownChanges_ = 0;
};

}  // namespace pc
