// The BIOS data area at 0040:0000 in its real layout, the fields that DOS
// programs read and write directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine/far_ptr.h"
#include "pc/machine/records.h"

namespace pc {

inline constexpr uint16_t kBiosDataSegment = 0x0040;

// 0040:0017, shift flags.
enum ShiftFlag : uint8_t {
  kShiftRight = 0x01,
  kShiftLeft = 0x02,
  kShiftCtrl = 0x04,
  kShiftAlt = 0x08,
  kShiftScrollLock = 0x10,
  kShiftNumLock = 0x20,
  kShiftCapsLock = 0x40,
  kShiftInsert = 0x80,
};
// 0040:0018, keys held.
enum ShiftFlag1 : uint8_t {
  kHeldLeftCtrl = 0x01,
  kHeldLeftAlt = 0x02,
  kHeldSysReq = 0x04,
  kPauseActive = 0x08,
  kHeldScrollLock = 0x10,
  kHeldNumLock = 0x20,
  kHeldCapsLock = 0x40,
  kHeldInsert = 0x80,
};
// 0040:0096, keyboard type and state.
enum KeyboardType : uint8_t {
  kLastE1 = 0x01,
  kLastE0 = 0x02,
  kHeldRightCtrl = 0x04,
  kHeldRightAlt = 0x08,
  kEnhancedKeyboard = 0x10,
};

struct BiosDataArea {
  Le16 comPorts[4];          // 00h
  Le16 lptPorts[3];          // 08h
  Le16 ebdaSegment;          // 0Eh
  Le16 equipment;            // 10h
  uint8_t postFlag;          // 12h
  Le16 memoryKb;             // 13h
  uint8_t reserved15[2];     // 15h
  uint8_t shiftFlags;        // 17h
  uint8_t shiftFlags1;       // 18h
  uint8_t altKeypad;         // 19h
  Le16 keyHead;              // 1Ah, offset from 0040:0000
  Le16 keyTail;              // 1Ch
  Le16 keyBuffer[16];        // 1Eh
  uint8_t disketteRecal;     // 3Eh
  uint8_t disketteMotor;     // 3Fh
  uint8_t motorTimeout;      // 40h
  uint8_t disketteStatus;    // 41h
  uint8_t fdcStatus[7];      // 42h
  uint8_t videoMode;         // 49h
  Le16 columns;              // 4Ah
  Le16 pageSize;             // 4Ch, bytes
  Le16 pageStart;            // 4Eh
  Le16 cursorPos[8];         // 50h, row << 8 | column
  uint8_t cursorEnd;         // 60h
  uint8_t cursorStart;       // 61h
  uint8_t activePage;        // 62h
  Le16 crtcBase;             // 63h
  uint8_t modeControl;       // 65h
  uint8_t palette;           // 66h
  FarPtrField resetVector;   // 67h
  uint8_t lastInterrupt;     // 6Bh
  Le32 tickCount;            // 6Ch
  uint8_t midnight;          // 70h
  uint8_t ctrlBreak;         // 71h
  Le16 resetFlag;            // 72h, 1234h: warm boot
  uint8_t diskStatus;        // 74h
  uint8_t diskCount;         // 75h
  uint8_t diskControl;       // 76h
  uint8_t diskPort;          // 77h
  uint8_t lptTimeouts[4];    // 78h
  uint8_t comTimeouts[4];    // 7Ch
  Le16 keyBufferStart;       // 80h
  Le16 keyBufferEnd;         // 82h
  uint8_t rowsMinusOne;      // 84h
  Le16 charHeight;           // 85h
  uint8_t egaMisc;           // 87h
  uint8_t egaSwitches;       // 88h
  uint8_t vgaFlags;          // 89h
  uint8_t displayCombo;      // 8Ah
  uint8_t reserved8B[11];    // 8Bh
  uint8_t keyboardType;      // 96h
  uint8_t keyboardLeds;      // 97h
  uint8_t reserved98[0x58];  // 98h
  uint8_t interApp[16];      // F0h
};

static_assert(sizeof(BiosDataArea) == 256);
static_assert(offsetof(BiosDataArea, shiftFlags) == 0x17);
static_assert(offsetof(BiosDataArea, keyBuffer) == 0x1E);
static_assert(offsetof(BiosDataArea, videoMode) == 0x49);
static_assert(offsetof(BiosDataArea, cursorPos) == 0x50);
static_assert(offsetof(BiosDataArea, tickCount) == 0x6C);
static_assert(offsetof(BiosDataArea, keyBufferStart) == 0x80);
static_assert(offsetof(BiosDataArea, rowsMinusOne) == 0x84);
static_assert(offsetof(BiosDataArea, keyboardType) == 0x96);
static_assert(offsetof(BiosDataArea, interApp) == 0xF0);
static_assert(MemoryRecord<BiosDataArea>);

// 0040:0089 bits 7 and 4: the scan lines the next text mode set uses.
enum VgaFlags : uint8_t { kVga400Lines = 0x10, kVga200Lines = 0x80, kVgaDefaultLines = 0x11 };

inline constexpr FarPtr kBiosDataArea = MakeFar(kBiosDataSegment, 0);
// 0050:0000, the print-screen status byte.
inline constexpr FarPtr kPrintScreenStatus = MakeFar(0x0050, 0);

}  // namespace pc
