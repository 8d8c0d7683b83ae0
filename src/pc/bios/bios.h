// The ROM BIOS of the simulated PC: the power-on set-up (data area, vector
// table, interrupt controller, timer, the first video mode) and the default
// handlers, each with its address in the ROM segment F000h:
//   05h print screen (no printer: status FFh)   08h timer tick (IRQ 0)
//   09h keyboard (IRQ 1)                        10h video
//   11h equipment   12h memory size             13h disk (a stub)
//   14h serial      15h system services         16h keyboard services
//                   (00h-05h, 09h, 0Ah, 10h-12h)
//   17h printer (none attached)                 1Ah time of day and RTC
//   19h bootstrap (reboots); 1Bh, 1Ch and the unused vectors: a bare IRET;
//   IRQ 2-7 without a driver: EOI.
// Behaviour follows the public descriptions of these services (interrupt
// lists, the IBM technical references) as far as DOS programs rely on it.
// Everything the BIOS keeps lives in the data area at 0040:0000.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/bios/bios_data_area.h"
#include "pc/board/machine.h"
#include "pc/devices/video.h"

namespace pc {

class Bios : public Component {
 public:
  static constexpr uint16_t kRomSegment = 0xF000;
  static constexpr uint16_t kIretOffset = 0xFF53;
  // Ticks in a day: the count wraps to 0 and sets the midnight flag here.
  static constexpr uint32_t kTicksPerDay = 0x1800B0;
  // Interrupt 10h teletype BEL: 896 Hz for half a second.
  static constexpr uint16_t kBeepDivisor = 0x0533;
  static constexpr Micros kBeepUs = 500 * kMicrosPerMs;

  explicit Bios(Machine& machine) : m_(machine) {}

  void PowerOn() override;

  // How long each interrupt 13h call takes, for tests that need a busy disk.
  void SetDiskDelay(Micros us) { diskDelayUs_ = us; }

  BiosDataArea& Data() { return m_.memory().Ref<BiosDataArea>(kBiosDataArea); }
  // Where the BIOS's own handler for `vector` lies (nil for none).
  static FarPtr HandlerAddress(uint8_t vector);
  static FarPtr IretAddress() { return MakeFar(kRomSegment, kIretOffset); }

  // Ticks for a time of day in seconds: seconds * 1193182 / 65536.
  static uint32_t TicksForSeconds(uint32_t seconds);

 private:
  using Handler = void (Bios::*)(Cpu&);
  void Install(uint8_t vector, const char* name, Handler handler);
  void InitDataArea();
  void InitChips();
  void InitVideo();

  // Waits with interrupts enabled until `us` of virtual time have passed.
  void Wait(Cpu& cpu, Micros us);

  // --- Services ---
  void Int05(Cpu& cpu);
  void Int08(Cpu& cpu);
  void Int09(Cpu& cpu);
  void Int10(Cpu& cpu);
  void Int11(Cpu& cpu);
  void Int12(Cpu& cpu);
  void Int13(Cpu& cpu);
  void Int14(Cpu& cpu);
  void Int15(Cpu& cpu);
  void Int16(Cpu& cpu);
  void Int17(Cpu& cpu);
  void Int19(Cpu& cpu);
  void Int1A(Cpu& cpu);
  void UnexpectedIrq(Cpu& cpu);

  // --- Keyboard ---
  void HandleScanCode(Cpu& cpu, uint8_t code);
  void HandleMake(Cpu& cpu, uint8_t scan, bool extended);
  bool PutKey(uint16_t key);
  // The key at the head of the buffer as function 00h (`enhanced` false) or
  // 10h sees it; keys that function cannot report are dropped from the buffer.
  std::optional<uint16_t> PeekKey(bool enhanced);
  void DropKey();

  // --- Video ---
  struct ModeInfo {
    uint8_t mode;
    int columns;
    bool textMode;
    bool colour;
  };
  static std::optional<ModeInfo> FindMode(uint8_t mode);
  void SetVideoMode(Cpu& cpu, uint8_t mode);
  void LoadFont(Cpu& cpu, int charHeight);
  int ScanLines();
  int Rows();
  bool TextMode();
  Linear CellAddress(int page, int row, int column);
  void WriteCrtc(Cpu& cpu, uint8_t reg, uint8_t value);
  void UpdateHardwareCursor(Cpu& cpu);
  void SetCursorShape(Cpu& cpu, uint8_t start, uint8_t end);
  void SetCursor(Cpu& cpu, int page, int row, int column);
  void Scroll(int lines, bool up, uint8_t attr, int top, int left, int bottom, int right);
  void WriteCells(int page, uint8_t ch, std::optional<uint8_t> attr, int count);
  void Teletype(Cpu& cpu, int page, uint8_t ch, std::optional<uint8_t> attr);
  void Beep(Cpu& cpu);

  // Interrupt 10h, one row per function number (AH): the member that
  // unpacks the registers, and whether the function is output the program
  // asked for (scrolling, characters, a pixel), so that its next keyboard
  // check is no part of a wait (see Cpu::NoteWork).
  struct VideoFunction {
    Handler serve = nullptr;
    bool output = false;
  };
  using VideoFunctions = std::array<VideoFunction, 0x1B>;
  static const VideoFunctions& Int10Functions();
  void VideoSetMode(Cpu& cpu);
  void VideoSetCursorShape(Cpu& cpu);
  void VideoSetCursor(Cpu& cpu);
  void VideoGetCursor(Cpu& cpu);
  void VideoLightPen(Cpu& cpu);
  void VideoSelectPage(Cpu& cpu);
  void VideoScroll(Cpu& cpu);
  void VideoReadCell(Cpu& cpu);
  void VideoWriteCharAttr(Cpu& cpu);
  void VideoWriteChar(Cpu& cpu);  // the cells keep their attributes
  void VideoPalette(Cpu& cpu);
  void VideoWritePixel(Cpu& cpu);
  void VideoReadPixel(Cpu& cpu);
  void VideoTeletype(Cpu& cpu);
  void VideoWriteString(Cpu& cpu);
  void VideoGetMode(Cpu& cpu);
  void VideoCharacterGenerator(Cpu& cpu);
  void VideoAlternateSelect(Cpu& cpu);
  void VideoDisplayCombination(Cpu& cpu);
  // The mode 13h byte of pixel CX, row DX; none outside the screen or mode.
  std::optional<Linear> PixelAddress(const Regs& r);

  // --- Serial ---
  void SerialService(Cpu& cpu);

  // The typematic settings of interrupt 16h function 03h, as the
  // keyboard's power-on values.
  static constexpr uint8_t kDefaultTypematicDelay = 1;    // 500 ms
  static constexpr uint8_t kDefaultTypematicRate = 0x0B;  // 10.9 characters a second
  // What an MF2 keyboard answers to its identify command, translated.
  static constexpr uint16_t kEnhancedKeyboardId = 0x41AB;

  Machine& m_;
  Micros diskDelayUs_ = 0;
  uint8_t typematicDelay_ = kDefaultTypematicDelay;
  uint8_t typematicRate_ = kDefaultTypematicRate;
};

}  // namespace pc
