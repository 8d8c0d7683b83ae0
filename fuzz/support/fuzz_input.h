// Small helpers shared by the fuzz targets: a property check that traps, and
// a reader that splits one fuzz input into the pieces a target needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ringpick::fuzz {

// A broken property ends the run the way a sanitizer report does, so the
// fuzzer keeps the input and the seed replay test fails on it.
inline void Check(bool property) {
  if (!property) __builtin_trap();
}

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ == size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Text up to the next `separator` (taken out) or the end.
  std::string_view Until(char separator) {
    size_t start = at_;
    while (at_ < size_ && data_[at_] != static_cast<uint8_t>(separator)) ++at_;
    std::string_view piece(reinterpret_cast<const char*>(data_ + start), at_ - start);
    if (at_ < size_) ++at_;
    return piece;
  }
  std::string_view Take(size_t count) {
    count = std::min(count, size_ - at_);
    std::string_view piece(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return piece;
  }
  std::string_view Rest() {
    std::string_view piece(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return piece;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace ringpick::fuzz
