// The two kinds of real program file DOS loads, told apart by content: an
// MZ executable (header, relocation table, load module) and a .COM memory
// image. Parsing only: nothing here touches the machine, so every field a
// file declares is checked against the file before EXEC trusts it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pc {

// The fields of an MZ header EXEC uses (offsets in the header's words).
struct ExeHeader {
  uint16_t minExtraParagraphs = 0;  // 0Ah
  uint16_t maxExtraParagraphs = 0;  // 0Ch
  uint16_t ss = 0, sp = 0;          // 0Eh, 10h (SS relative to the load segment)
  uint16_t ip = 0, cs = 0;          // 14h, 16h
  // Where the load module lies in the file, as much of the declared size as
  // the file really holds.
  uint32_t imageOffset = 0;
  uint32_t imageBytes = 0;
  struct Relocation {
    uint16_t offset;
    uint16_t segment;  // relative to the load segment
  };
  std::vector<Relocation> relocations;

  uint16_t ImageParagraphs() const { return static_cast<uint16_t>((imageBytes + 15) / 16); }
  // No extra memory asked for at all, the linker's way of asking to be
  // loaded high: the module goes at the top of the largest block, ending
  // with it.
  bool LoadsHigh() const { return minExtraParagraphs == 0 && maxExtraParagraphs == 0; }
};

enum class ProgramKind { Exe, Com };

// "MZ" (or the "ZM" that early linkers wrote) opens an executable.
ProgramKind ClassifyProgram(std::span<const uint8_t> file);

// The header of an MZ file, or nothing when it is cut short or its fields
// point outside the file (DOS answers "invalid format").
std::optional<ExeHeader> ParseExeHeader(std::span<const uint8_t> file);

// The largest .COM image: a segment less the PSP and the zero word DOS
// pushes.
inline constexpr size_t kMaxComImageBytes = 0x10000 - 0x100 - 2;

}  // namespace pc
