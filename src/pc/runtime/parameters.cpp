// Parameters and environment: the command tail and its words from the PSP,
// the program's own path and variables from its environment block.
#include "pc/runtime/runtime.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace pc {

namespace {

constexpr Linear kEnvironmentLimit = 0x8000;  // DOS environments stay below 32 KB

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> SplitParameters(std::string_view tail) {
  std::vector<std::string> params;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && static_cast<unsigned char>(tail[i]) <= ' ') ++i;
    size_t start = i;
    while (i < tail.size() && static_cast<unsigned char>(tail[i]) > ' ') ++i;
    if (i > start) params.emplace_back(tail.substr(start, i - start));
  }
  return params;
}

// DOS function 30h: AL the major, AH the minor version. The caller's
// registers come back unchanged.
uint16_t DosVersion(Processor& cpu) {
  Regs saved = cpu.r;
  cpu.r.ax = 0x3000;
  cpu.Int(0x21);
  uint16_t version = cpu.r.ax;
  cpu.r = saved;
  return version;
}

}  // namespace

std::string Runtime::CommandTail() {
  Linear tail = Linear{psp_} * 16 + 0x80;
  uint8_t length = std::min<uint8_t>(memory().Read8(tail), 127);
  std::string s;
  for (uint8_t i = 0; i < length; ++i) {
    char c = static_cast<char>(memory().Read8(tail + 1 + i));
    if (c == '\r') break;
    s.push_back(c);
  }
  return s;
}

int Runtime::ParamCount() {
  return static_cast<int>(SplitParameters(CommandTail()).size());
}

std::string Runtime::ParamStr(int i) {
  if (i == 0) {
    uint16_t env = EnvironmentSegment();
    if (DosMajor() < 3 || env == 0) return {};
    // After the strings' closing empty string: a word count, then the path.
    Linear base = Linear{env} * 16;
    Linear o = 0;
    while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) {
      while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) ++o;
      ++o;
    }
    if (o >= kEnvironmentLimit) return {};
    o += 1;
    if (memory().Read16(base + o) == 0) return {};
    return memory().ReadAsciiz(FarPtr{0, env}.Plus(static_cast<uint16_t>(o + 2)), 128);
  }
  auto params = SplitParameters(CommandTail());
  if (i < 0 || static_cast<size_t>(i) > params.size()) return {};
  return params[static_cast<size_t>(i) - 1];
}

uint16_t Runtime::EnvironmentSegment() {
  return memory().Read16(Linear{psp_} * 16 + 0x2C);
}

std::string Runtime::GetEnv(std::string_view name) {
  uint16_t env = EnvironmentSegment();
  if (env == 0) return {};
  Linear base = Linear{env} * 16;
  Linear o = 0;
  while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) {
    std::string entry;
    while (o < kEnvironmentLimit && memory().Read8(base + o) != 0) {
      entry.push_back(static_cast<char>(memory().Read8(base + o)));
      ++o;
    }
    ++o;
    size_t eq = entry.find('=');
    if (eq != std::string::npos &&
        SameNameIgnoringCase(std::string_view(entry).substr(0, eq), name)) {
      return entry.substr(eq + 1);
    }
  }
  return {};
}

uint8_t Runtime::DosMajor() {
  return Regs::Lo(DosVersion(cpu()));
}

uint8_t Runtime::DosMinor() {
  return Regs::Hi(DosVersion(cpu()));
}

}  // namespace pc
