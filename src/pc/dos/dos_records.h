// The records DOS keeps in memory, in the layout programs see: memory
// control blocks, the program segment prefix, the find-first block in the
// DTA, and the kernel's own tables in its low-memory segment.
//
// The public layouts (MCB, PSP, DTA find block, list of lists head) follow the
// published DOS interface descriptions; the open file table and the kernel
// variables are this kernel's own, kept in its segment like DOS keeps them.
#pragma once

#include <cstdint>

#include "pc/machine/records.h"

namespace pc {

// A memory control block: the paragraph before every memory block.
struct Mcb {
  uint8_t type;  // 'M' another block follows, 'Z' the last block
  Le16 owner;    // PSP of the owner; 0 free, 8 DOS itself
  Le16 sizeParagraphs;
  uint8_t reserved[3];
  char name[8];  // the owner's program name (DOS 4 and later show it)
};
static_assert(sizeof(Mcb) == 16);

inline constexpr uint8_t kMcbMiddle = 'M';
inline constexpr uint8_t kMcbLast = 'Z';
inline constexpr uint16_t kMcbOwnerFree = 0;
inline constexpr uint16_t kMcbOwnerDos = 8;

inline constexpr int kPspHandleCount = 20;
inline constexpr uint8_t kUnusedHandle = 0xFF;

// The program segment prefix, 256 bytes in front of every program.
struct Psp {
  uint8_t int20[2];                  // 00h: CD 20
  Le16 memoryEnd;                    // 02h: first segment after the program's block
  uint8_t reserved04;                // 04h
  uint8_t cpmCall[5];                // 05h: far call to the DOS dispatcher
  FarPtrField terminateVector;       // 0Ah: int 22h at start
  FarPtrField breakVector;           // 0Eh: int 23h at start
  FarPtrField criticalVector;        // 12h: int 24h at start
  Le16 parentPsp;                    // 16h
  uint8_t handles[kPspHandleCount];  // 18h: open file table indexes
  Le16 environment;                  // 2Ch
  FarPtrField savedStack;            // 2Eh: SS:SP at the program's last EXEC
  Le16 handleCount;                  // 32h
  FarPtrField handleTable;           // 34h
  FarPtrField previousPsp;           // 38h
  uint8_t reserved3C[20];            // 3Ch
  uint8_t dosCall[3];                // 50h: INT 21h, RETF
  uint8_t reserved53[9];             // 53h
  uint8_t fcb1[16];                  // 5Ch
  uint8_t fcb2[20];                  // 6Ch
  uint8_t tailLength;                // 80h
  uint8_t tail[127];                 // 81h, ended by CR
};
static_assert(sizeof(Psp) == 256);

// The parameter block of EXEC (function 4B00h) at ES:BX.
struct ExecParams {
  Le16 environment;  // 0: copy the parent's
  FarPtrField commandTail;
  FarPtrField fcb1;
  FarPtrField fcb2;
};
static_assert(sizeof(ExecParams) == 14);

// What find first and find next leave in the DTA. The first 21 bytes are
// DOS's own and carry the search from one call to the next.
struct FindData {
  uint8_t drive;        // 1 = A:
  uint8_t pattern[11];  // FCB-style name with ? wildcards
  uint8_t searchAttributes;
  Le16 nextEntry;      // index of the next directory entry to look at
  Le16 directorySlot;  // which remembered directory is searched
  Le16 searchSerial;   // the slot still holds this search's directory
  uint8_t reserved[2];
  uint8_t attributes;  // 15h
  Le16 time;           // 16h
  Le16 date;           // 18h
  Le32 size;           // 1Ah
  char name[13];       // 1Eh: "NAME.EXT", zero-terminated
};
static_assert(sizeof(FindData) == 43);

// One entry of the kernel's open file table; PSP handles index it.
struct OpenFileEntry {
  Le16 refCount;  // handles that refer to it; 0 = free
  Le16 openMode;
  uint8_t attributes;
  Le16 deviceInfo;  // bit 7 character device; files: drive in bits 0-5, bit 6 not written
  uint8_t drive;    // 0 = A:
  uint8_t device;   // index of the character device
  Le16 time;
  Le16 date;
  Le32 size;
  Le32 position;
  uint8_t name[11];
  Le16 ownerPsp;
  uint8_t reserved[14];
};
static_assert(sizeof(OpenFileEntry) == 0x30);

// A device header that the critical-error handler finds at BP:SI.
struct DeviceHeader {
  FarPtrField next;
  Le16 attributes;
  Le16 strategy;
  Le16 interrupt;
  uint8_t name[8];
};
static_assert(sizeof(DeviceHeader) == 18);

// What a program hands a device driver's strategy routine: the request
// header, and for transfers the buffer and count after it.
struct DeviceRequest {
  uint8_t length;
  uint8_t unit;
  uint8_t command;
  Le16 status;
  uint8_t reserved[8];
  uint8_t media;  // 0Dh: for a nondestructive read, the character
  FarPtrField transfer;
  Le16 count;
};
static_assert(sizeof(DeviceRequest) == 0x14);

// What CLOCK$ reads and writes: the date as days since 1 January 1980,
// then the time of day.
struct ClockRecord {
  Le16 days;
  uint8_t minutes;
  uint8_t hours;
  uint8_t hundredths;
  uint8_t seconds;
};
static_assert(sizeof(ClockRecord) == 6);

// The kernel's variables.
struct DosVariables {
  Le16 currentPsp;
  FarPtrField dta;
  uint8_t currentDrive;  // 0 = A:
  uint8_t breakChecking;
  uint8_t verify;
  Le16 exitCode;  // AL the code, AH how the program ended
  Le16 lastError;
  uint8_t errorClass;
  uint8_t errorAction;
  uint8_t errorLocus;
  Le16 allocationStrategy;
  uint8_t pendingScanCode;  // second half of an extended key for 01h/06h/07h/08h
  uint8_t consoleColumn;    // for tab stops
  Le32 clockOffsetLow;      // microseconds since 1980-01-01 at virtual time 0
  Le32 clockOffsetHigh;
  uint8_t lastDrive;
  uint8_t bootDrive;  // 1 = A:
  Le16 firstMcb;
  Le16 conLineLength;  // bytes of the cooked console line still to hand out
  Le16 conLinePosition;
  Le16 searchSerial;  // of the next find first
  uint8_t inExec;
  uint8_t ioByte;          // the one byte a character function moves through a handle
  FarPtrField oemHandler;  // functions F9h-FFh, when function F8h set one
  Le16 sharingRetries;     // IOCTL 440Bh
  Le16 sharingDelay;
};

// What function 52h points at (the part of it this kernel fills in): the
// first memory control block sits in the word before it.
struct ListOfLists {
  FarPtrField firstDriveParameters;  // 00h
  FarPtrField openFileTable;         // 04h
  FarPtrField clockDevice;           // 08h
  FarPtrField consoleDevice;         // 0Ch
  Le16 maxBytesPerSector;            // 10h
  FarPtrField diskBuffers;           // 12h
  FarPtrField currentDirectories;    // 16h
  FarPtrField fcbTable;              // 1Ah
  Le16 protectedFcbs;                // 1Eh
  uint8_t blockDevices;              // 20h
  uint8_t lastDrive;                 // 21h
  DeviceHeader nulDevice;            // 22h
};

// A drive's current directory, "C:\DIR" zero-terminated.
struct CurrentDirectory {
  char path[67];
  Le16 flags;
};
static_assert(sizeof(CurrentDirectory) == 69);

}  // namespace pc
