#include "pc/machine/memory.h"

#include <algorithm>
#include <cstdio>

#include "pc/machine/errors.h"

namespace pc {

std::string FarPtr::ToString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
  return buf;
}

Memory::Memory() : bytes_(kSize, 0) {}

void Memory::Clear() {
  std::fill(bytes_.begin(), bytes_.end(), uint8_t{0});
  a20Mask_ = kA20Off;
}

void Memory::CheckRange(Linear a, size_t n) const {
  if (!Holds(a, n)) {
    throw MachineFault("memory access beyond the address space at linear " + std::to_string(a));
  }
}

std::span<uint8_t> Memory::Span(Linear a, size_t n) {
  CheckRange(a, n);
  return {bytes_.data() + a, n};
}

std::span<const uint8_t> Memory::Span(Linear a, size_t n) const {
  CheckRange(a, n);
  return {bytes_.data() + a, n};
}

void Memory::Fill(Linear a, size_t n, uint8_t v) {
  auto s = Span(a, n);
  std::fill(s.begin(), s.end(), v);
}

void Memory::CopyIn(Linear a, std::span<const uint8_t> data) {
  auto s = Span(a, data.size());
  std::copy(data.begin(), data.end(), s.begin());
}

void Memory::CopyOut(Linear a, std::span<uint8_t> out) const {
  auto s = Span(a, out.size());
  std::copy(s.begin(), s.end(), out.begin());
}

std::string Memory::ReadAsciiz(FarPtr p, size_t maxLen) const {
  std::string s;
  Linear a = p.ToLinear();
  for (size_t i = 0; i < maxLen; ++i) {
    uint8_t c = Read8(a + static_cast<Linear>(i));
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

void Memory::WriteAsciiz(FarPtr p, std::string_view s) {
  Linear a = p.ToLinear();
  for (size_t i = 0; i < s.size(); ++i)
    Write8(a + static_cast<Linear>(i), static_cast<uint8_t>(s[i]));
  Write8(a + static_cast<Linear>(s.size()), 0);
}

}  // namespace pc
