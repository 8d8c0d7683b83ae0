#include "pc/dos/program_image.h"

#include <algorithm>

namespace pc {

namespace {

constexpr size_t kExeHeaderBytes = 0x1C;
constexpr uint32_t kPageBytes = 512;

uint16_t Word(std::span<const uint8_t> file, size_t at) {
  return static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
}

}  // namespace

ProgramKind ClassifyProgram(std::span<const uint8_t> file) {
  if (file.size() >= 2 &&
      ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) {
    return ProgramKind::Exe;
  }
  return ProgramKind::Com;
}

std::optional<ExeHeader> ParseExeHeader(std::span<const uint8_t> file) {
  if (file.size() < kExeHeaderBytes) return std::nullopt;
  uint16_t lastPageBytes = Word(file, 0x02);
  uint16_t pages = Word(file, 0x04);
  uint16_t relocationCount = Word(file, 0x06);
  uint16_t headerParagraphs = Word(file, 0x08);
  uint16_t relocationTable = Word(file, 0x18);

  ExeHeader h;
  h.minExtraParagraphs = Word(file, 0x0A);
  h.maxExtraParagraphs = Word(file, 0x0C);
  h.ss = Word(file, 0x0E);
  h.sp = Word(file, 0x10);
  h.ip = Word(file, 0x14);
  h.cs = Word(file, 0x16);

  // The declared file size: whole pages, the last one partly used. A count
  // of 512 or more on the last page is read as a full page, as DOS does.
  uint32_t declared = uint32_t{pages} * kPageBytes;
  if (lastPageBytes != 0 && lastPageBytes < kPageBytes && pages != 0) {
    declared -= kPageBytes - lastPageBytes;
  }
  h.imageOffset = uint32_t{headerParagraphs} * 16;
  if (h.imageOffset < kExeHeaderBytes || h.imageOffset > file.size()) return std::nullopt;
  // An image whose header declares more than the file holds loads what is
  // there; one that declares less loads only what it declares.
  uint32_t inFile = static_cast<uint32_t>(file.size()) - h.imageOffset;
  uint32_t wanted = declared > h.imageOffset ? declared - h.imageOffset : 0;
  h.imageBytes = std::min(inFile, wanted);

  if (size_t{relocationTable} + size_t{relocationCount} * 4 > file.size()) return std::nullopt;
  h.relocations.reserve(relocationCount);
  for (size_t i = 0; i < relocationCount; ++i) {
    size_t at = relocationTable + i * 4;
    h.relocations.push_back(ExeHeader::Relocation{Word(file, at), Word(file, at + 2)});
  }
  return h;
}

}  // namespace pc
