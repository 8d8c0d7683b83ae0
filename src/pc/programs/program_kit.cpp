#include "pc/programs/program_kit.h"

#include <cctype>
#include <cstdio>

namespace pc::programs {

ProgramSpec MakeSpec(std::string name, uint16_t dataBytes, std::string description) {
  ProgramSpec programSpec;
  programSpec.name = std::move(name);
  programSpec.loadParagraphs = static_cast<uint16_t>(kDataParasFromPsp - 0x10 + dataBytes / 16);
  programSpec.stackBytes = 0x1000;
  programSpec.minExtraParagraphs = 0;
  programSpec.maxExtraParagraphs = 0;
  programSpec.description = std::move(description);
  return programSpec;
}

Runtime MakeRuntime(const ProgramRun& run, uint16_t dataBytes) {
  return Runtime(run.platform, run.psp, static_cast<uint16_t>(run.psp + kDataParasFromPsp),
                 dataBytes);
}

std::string ToUpper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string WithCommas(uint32_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string Hex4(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
  return buf;
}

TextScreen ReadTextScreen(const Memory& memory) {
  TextScreen s;
  s.mode = memory.Read8(0x449);
  uint16_t columns = memory.Read16(0x44A);
  uint8_t lastRow = memory.Read8(0x484);
  s.columns = columns ? columns : 80;
  s.rows = lastRow ? lastRow + 1 : 25;
  s.segment = s.mode == 7 ? 0xB000 : 0xB800;
  return s;
}

}  // namespace pc::programs
