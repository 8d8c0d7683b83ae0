// The program file: a header naming the built-in program, then a load module
// of fixed filler bytes.
#include "pc/runtime/program.h"

#include <algorithm>

namespace pc {

namespace {

constexpr uint8_t kMagic[4] = {'R', 'P', 'X', 1};

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

uint16_t Get16(std::span<const uint8_t> v, size_t at) {
  return static_cast<uint16_t>(v[at] | (v[at + 1] << 8));
}

}  // namespace

std::vector<uint8_t> MakeProgramFile(const ProgramSpec& programSpec) {
  std::vector<uint8_t> file(kProgramHeaderBytes + size_t{programSpec.loadParagraphs} * 16, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), file.begin());
  for (size_t i = 0; i < 8; ++i)
    file[4 + i] = i < programSpec.name.size() ? programSpec.name[i] : ' ';
  Put16(file, 12, programSpec.loadParagraphs);
  Put16(file, 14, programSpec.stackBytes);
  Put16(file, 16, programSpec.minExtraParagraphs);
  Put16(file, 18, programSpec.maxExtraParagraphs);
  // The load module's bytes stand for machine code; a fixed pattern keeps
  // files identical from build to build.
  for (size_t i = kProgramHeaderBytes; i < file.size(); ++i) {
    file[i] = static_cast<uint8_t>(0x90 ^ ((i * 7) & 0x3F));
  }
  return file;
}

std::optional<ProgramHeader> ReadProgramHeader(std::span<const uint8_t> file) {
  if (file.size() < kProgramHeaderBytes ||
      !std::equal(std::begin(kMagic), std::end(kMagic), file.begin())) {
    return std::nullopt;
  }
  ProgramHeader h;
  for (size_t i = 0; i < 8; ++i) {
    if (file[4 + i] != ' ') h.name.push_back(static_cast<char>(file[4 + i]));
  }
  h.loadParagraphs = Get16(file, 12);
  h.stackBytes = Get16(file, 14);
  h.minExtraParagraphs = Get16(file, 16);
  h.maxExtraParagraphs = Get16(file, 18);
  return h;
}

}  // namespace pc
