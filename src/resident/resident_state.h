// The resident manager's and swap kernel's one state record, and the block
// that other runs of the program find and call: both live in the resident
// segment, the part of the program that stays in conventional memory, so
// that interrupt handlers reach them from their own code segment without the
// interrupted program's segment registers.
//
// Resident segment (PSP + kResidentSegmentParas), offsets in bytes:
//   0000h  handler entries, one each 10h bytes (ResidentEntry)
//   0100h  ResidentBlock
//   0140h  ResidentState (with the kernel's private stack at its end)
// In-place area (PSP + 417 paragraphs): the 2048-byte buffer, then the two
// in-place exchange routines. Everything from the image start on is swapped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/image_layout.h"
#include "pc/machine/far_ptr.h"
#include "pc/machine/records.h"
#include "pc/runtime/short_string.h"

namespace ringpick {

// The record XMS function 0Bh (move an extended memory block) takes at DS:SI.
// With handle 0 the offset is a segment:offset in conventional memory.
struct XmsMoveRecord {
  pc::Le32 length;  // even
  pc::Le16 sourceHandle;
  pc::Le32 sourceOffset;
  pc::Le16 destHandle;
  pc::Le32 destOffset;
};
static_assert(sizeof(XmsMoveRecord) == 16);

// Bits of ResidentState::busyFlags.
enum class Busy : uint16_t {
  PrintScreen = 0x0001,
  Timer = 0x0002,
  Keyboard = 0x0004,
  Video = 0x0008,
  Disk = 0x0010,
  Serial = 0x0020,
  KeyboardService = 0x0040,
  Printer = 0x0080,
  AbsoluteRead = 0x0100,
  AbsoluteWrite = 0x0200,
  Idle = 0x0400,
  Popup = 0x0800,
};

// Bits of ResidentState::options.
enum class SwapOption : uint16_t {
  Mouse = 0x0001,
  InPlace = 0x0004,
  Ems = 0x0008,
  Xms = 0x0010,
};

inline constexpr int kPopupCount = 8;
inline constexpr int kSlotCount = 15;
inline constexpr int kHotkeyScanCodes = 0x59;  // 00h to 58h
inline constexpr uint16_t kPendingTimeout = 36;
inline constexpr uint16_t kInPlaceBufferBytes = 2048;
inline constexpr uint16_t kKernelStackBytes = 256;
inline constexpr int kSwapNameBytes = 68;  // 67 characters and the zero

struct PopupEntry {
  pc::FarPtrField procedure;  // nil: entry free
  pc::FarPtrField stack;      // top of the stack it runs on
  uint8_t active;
};

struct HotkeyEntry {
  uint8_t popup;  // 0: no pop-up on this scan code
  uint8_t shift;  // required low four bits of 0040:0017
};

struct VectorSlot {
  uint8_t vector;
  pc::FarPtrField previous;
  pc::FarPtrField handler;
  uint8_t used;
};

// The interrupts the manager chains, in the order of `previous` below.
enum class Hooked : uint8_t {
  PrintScreen,    // 05h
  Timer,          // 08h
  Keyboard,       // 09h
  Video,          // 10h
  Disk,           // 13h
  Serial,         // 14h
  KeyService,     // 16h
  Printer,        // 17h
  AbsoluteRead,   // 25h
  AbsoluteWrite,  // 26h
  Idle,           // 28h
  Count,
};
inline constexpr uint8_t kHookedVectors[] = {0x05, 0x08, 0x09, 0x10, 0x13, 0x14,
                                             0x16, 0x17, 0x25, 0x26, 0x28};

// The run-time vectors put back into the table for every pop-up: 02h, 34h
// to 3Eh, 3Fh and 75h.
inline constexpr uint8_t kPopupRuntimeVectors[] = {0x02, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                                                   0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
inline constexpr int kPopupRuntimeVectorCount = sizeof(kPopupRuntimeVectors);

struct StatusLineSave {
  uint8_t shown;  // 1 while the message is on the screen
  uint8_t columns;
  uint8_t mode;
  uint8_t page;
  uint8_t row;
  pc::Le16 cursor;  // row in the high byte, column in the low byte
  pc::Le16 cells[80];
};

struct ResidentState {
  // --- Resident manager ---
  pc::Le16 busyFlags;
  uint8_t popupsEnabled;
  pc::Le16 pendingTicks;
  uint8_t pendingPopup;
  pc::Le16 pendingTimeout;
  PopupEntry popups[kPopupCount];
  HotkeyEntry hotkeys[kHotkeyScanCodes];
  VectorSlot slots[kSlotCount];
  pc::FarPtrField previous[static_cast<int>(Hooked::Count)];
  pc::FarPtrField runtimeVectors[kPopupRuntimeVectorCount];
  uint8_t runtime3FSaved;  // 1 once the first EnablePopups took 3Fh
  pc::FarPtrField savedVectorTable[256];
  uint8_t dosMajor;
  uint8_t dosMinor;
  pc::FarPtrField inDos;
  pc::FarPtrField criticalError;
  uint8_t idleCheck;
  uint8_t failAllowed;
  pc::Le16 psp;
  pc::Le16 mcb;
  pc::Le16 blockParas;
  pc::Le16 dataSegment;
  pc::FarPtrField managerData;  // the ManagerData record in the data segment
  pc::FarPtrField ownDta;
  uint8_t enhancedKeyboard;
  pc::Le16 options;
  uint8_t netWareAtStart;
  // The network shell's request and reply: the login test runs before the
  // image comes in, so they cannot live in the data segment.
  uint8_t netRequest[3];
  uint8_t netReply[7];
  // The pop-up context.
  pc::Le16 interruptedSs;
  pc::Le16 interruptedSp;
  pc::Le16 interruptedPsp;
  pc::FarPtrField interruptedDta;
  uint8_t interruptedBreak;
  pc::FarPtrField int21AtPopup;
  pc::FarPtrField selectedProcedure;
  uint8_t selectedPopup;
  pc::Le16 exitSs;  // exit return point: the stack just before the call
  pc::Le16 exitSp;
  uint8_t criticalErrorCode;
  uint8_t remotePopup;
  // Set when the program ended in a pop-up without being removed: no pop-up
  // starts again, not even after the one that is ending.
  uint8_t popupsEnded;
  uint8_t bell;  // the BEL written when the first swap file is missing
  // Vectors 1Bh, 23h, 24h and 3Fh across a pop-up before going resident.
  pc::FarPtrField earlyVectors[4];
  // --- Registry ---
  uint8_t published;
  uint8_t removalRequested;
  // --- Swap kernel ---
  uint8_t emsMode;
  uint8_t diskMode;
  pc::Le32 imageSize;
  pc::Le16 mediumSize;
  pc::Le16 mediumHandle;
  pc::Le16 emsFrame;
  pc::FarPtrField xmsEntry;
  XmsMoveRecord move;
  char swapFile1[kSwapNameBytes];
  char swapFile2[kSwapNameBytes];
  pc::Le16 swapAttributes;
  pc::Le16 fileHandle;
  pc::Le32 remaining;
  pc::Le16 swapCheckStatus;
  uint8_t imageSwappedOut;
  uint8_t imageIn;
  uint8_t swapMessages;
  pc::Le16 blockSizeField;
  uint8_t savedMcbType;
  pc::Le16 savedMcbSize;
  pc::Le16 mouseMask;
  pc::FarPtrField mouseHandler;
  pc::Le16 inPlacePosition;  // paragraphs into the first swap file
  pc::Le16 chunkBytes;
  pc::Le16 chunkSegment;
  StatusLineSave status;
  uint8_t kernelStack[kKernelStackBytes];
};

// The published record: other runs read and write it through far pointers.
struct ResidentBlock {
  pc::FarPtrField name;          // 00h: points at nameText
  pc::Le16 version;              // 04h: 0400h
  pc::FarPtrField remote;        // 06h: RemoteEntry, or nil
  pc::FarPtrField next;          // 0Ah: installed earlier
  pc::FarPtrField previous;      // 0Eh: installed later
  pc::FarPtrField state;         // 12h: the copy's ResidentState
  pc::Le32 result;               // 16h: of the last remote call
  pc::ShortString<20> nameText;  // 1Ah
};

static_assert(offsetof(ResidentBlock, remote) == 0x06);
static_assert(offsetof(ResidentBlock, next) == 0x0A);
static_assert(offsetof(ResidentBlock, previous) == 0x0E);
static_assert(offsetof(ResidentBlock, state) == 0x12);
static_assert(offsetof(ResidentBlock, result) == 0x16);
static_assert(offsetof(ResidentBlock, nameText) == 0x1A);
static_assert(sizeof(ResidentBlock) == 0x1A + 21);
static_assert(pc::MemoryRecord<ResidentState> && pc::MemoryRecord<ResidentBlock>);

// Entries in the resident segment that vectors and far pointers reach.
enum class ResidentEntry : uint16_t {
  PrintScreen = 0x000,
  Timer = 0x010,
  Keyboard = 0x020,
  Video = 0x030,
  Disk = 0x040,
  Serial = 0x050,
  KeyService = 0x060,
  Printer = 0x070,
  AbsoluteRead = 0x080,
  AbsoluteWrite = 0x090,
  Idle = 0x0A0,
  ImmediateReturn = 0x0B0,  // a bare IRET byte for 1Bh and 23h
  CriticalError = 0x0C0,
  PopupDos = 0x0D0,
  RemoteEntry = 0x0E0,
};

inline constexpr uint16_t kBlockOffset = 0x0100;
inline constexpr uint16_t kStateOffset = 0x0140;
inline constexpr uint16_t kKernelStackTop =
    kStateOffset + offsetof(ResidentState, kernelStack) + kKernelStackBytes;

// The in-place area right above the usual resident part.
inline constexpr uint16_t kInPlaceExchangeXms = kInPlaceBufferBytes;
inline constexpr uint16_t kInPlaceExchangeDisk = kInPlaceBufferBytes + 0x10;

static_assert(kStateOffset + sizeof(ResidentState) <=
                  (layout::kResidentParas - layout::kResidentSegmentParas) * 16u,
              "the resident state must fit below the image start");
static_assert(kInPlaceExchangeDisk + 0x10 <=
                  (layout::kInPlaceResidentParas - layout::kResidentParas) * 16u,
              "the in-place buffer and routines must fit below the in-place image start");

}  // namespace ringpick
