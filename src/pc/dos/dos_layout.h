// Offsets inside the kernel's segment (Dos::kSegment). Private to the kernel.
#pragma once

#include <cstdint>

namespace pc::dos_layout {

// Code entries, one paragraph apart.
inline constexpr uint16_t kInt20 = 0x0000;
inline constexpr uint16_t kInt21 = 0x0010;
inline constexpr uint16_t kInt22 = 0x0020;  // the terminate address of a running program
inline constexpr uint16_t kInt23 = 0x0030;
inline constexpr uint16_t kInt24 = 0x0040;
inline constexpr uint16_t kInt25 = 0x0050;
inline constexpr uint16_t kInt26 = 0x0060;
inline constexpr uint16_t kInt27 = 0x0070;
inline constexpr uint16_t kInt28 = 0x0080;  // idle: a bare IRET until someone hooks it
inline constexpr uint16_t kInt29 = 0x0090;
inline constexpr uint16_t kInt2A = 0x00A0;
inline constexpr uint16_t kInt2F = 0x00B0;
inline constexpr uint16_t kCaseMap = 0x00C0;  // the country information's case map routine
// What a program's fault ends in: divide overflow (00h), invalid opcode (06h).
inline constexpr uint16_t kInt00 = 0x0300;
inline constexpr uint16_t kInt06 = 0x0310;

inline constexpr uint16_t kVariables = 0x0400;
inline constexpr uint16_t kListOfLists = 0x0490;  // first MCB in the word before it
inline constexpr uint16_t kConsoleHeader = 0x04D0;
inline constexpr uint16_t kDiskHeader = 0x04F0;
inline constexpr uint16_t kCurrentDirectories = 0x0500;
inline constexpr uint16_t kOpenFileTable = 0x0C10;
inline constexpr uint16_t kRootPsp = 0x1400;
inline constexpr uint16_t kBootEnvironment = 0x1500;
inline constexpr uint16_t kBootEnvironmentBytes = 0x100;
inline constexpr uint16_t kSearchSlots = 0x1600;
inline constexpr uint16_t kSearchSlotBytes = 68;
inline constexpr uint16_t kConsoleLine = 0x1A40;  // max, count, 128 characters
inline constexpr uint16_t kBootParams = 0x1AD0;
inline constexpr uint16_t kBootPath = 0x1AE0;         // 80 bytes
inline constexpr uint16_t kDriveParameters = 0x1B40;  // the drive parameter block 1Fh and 32h give
inline constexpr uint16_t kDriveParameterBytes = 0x60;
inline constexpr uint16_t kUpperCaseTable = 0x1BA0;  // length word and 128 characters
// The character devices' headers after CON's (NUL's is in the list of
// lists), their drivers' shared strategy routine, an interrupt routine for
// each device, the request the strategy routine was given, and the headers
// of the devices drivers add (EMMXXXX0), which DOS links in after NUL.
inline constexpr uint16_t kDeviceHeaders = 0x1C30;
inline constexpr uint16_t kDeviceStrategy = 0x1CF0;
inline constexpr uint16_t kDeviceInterrupts = 0x1CF4;  // four bytes apart
inline constexpr uint16_t kDeviceRoutines = 16;        // devices with an interrupt routine
inline constexpr uint16_t kDeviceRequest = 0x1D34;     // far pointer
inline constexpr uint16_t kAddedDeviceHeaders = 0x1D40;
inline constexpr uint16_t kAddedDevices = 4;  // room for their headers
// CON, NUL, CLOCK$, AUX, PRN, COM1-COM4, LPT1-LPT3 and the added ones.
static_assert(kDeviceRoutines >= 12 + kAddedDevices);
static_assert(kDeviceInterrupts + 4 * kDeviceRoutines <= kDeviceRequest);
static_assert(kDeviceRequest + 4 <= kAddedDeviceHeaders);

}  // namespace pc::dos_layout
