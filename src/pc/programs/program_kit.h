// What the built-in programs share: where their parts lie in memory, and
// small helpers for text and for the screen the BIOS keeps.
//
//   PSP | run-time code (256 bytes) | program code entries (256 bytes) |
//   data segment | stack | heap
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/runtime/program.h"
#include "pc/runtime/runtime.h"

namespace pc::programs {

inline constexpr uint16_t kCodeParas = 0x10;  // the program's own entries, after the run time's
inline constexpr uint16_t kCodeOffset = Runtime::kCodeBytes;  // in the load segment
inline constexpr uint16_t kCodeEntryBytes = 8;

// Paragraphs from the PSP to the data segment.
inline constexpr uint16_t kDataParasFromPsp = 0x10 + Runtime::kCodeBytes / 16 + kCodeParas;

constexpr uint16_t DataBytesFor(size_t programBytes) {
  return static_cast<uint16_t>((Runtime::ProgramDataOffset() + programBytes + 15) & ~size_t{15});
}

// A ProgramSpec whose load module holds the run time's code, the program's entries
// and a data segment of `dataBytes`.
ProgramSpec MakeSpec(std::string name, uint16_t dataBytes, std::string description);

// The run time of a built-in program laid out as above.
Runtime MakeRuntime(const ProgramRun& run, uint16_t dataBytes);

// The far address of the program's n-th code entry.
inline FarPtr CodeEntry(const Runtime& rt, uint16_t n) {
  return rt.CodeAt(static_cast<uint16_t>(kCodeOffset + n * kCodeEntryBytes));
}

std::string ToUpper(std::string_view s);
std::string Trim(std::string_view s);
// 1234567 -> "1,234,567", as DIR and MEM show sizes.
std::string WithCommas(uint32_t n);
std::string Hex4(uint16_t v);

// The text screen as the BIOS data area describes it.
struct TextScreen {
  int columns = 80;
  int rows = 25;
  uint16_t segment = 0xB800;
  uint8_t mode = 3;
};
TextScreen ReadTextScreen(const Memory& memory);

}  // namespace pc::programs
