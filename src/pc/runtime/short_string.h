// The run time's text type: a length byte and at most N characters, the
// string[N] of the languages DOS programs were written in.
//
// It is a plain record, so it can live in a program's image in simulated
// memory and travel with it when the image is swapped out. Text that does not
// fit is cut to the capacity, never an error. A record may come from another
// program's memory, so its length byte is never trusted: every read clamps
// it to the capacity.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

template <size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");
  static constexpr size_t kCapacity = N;

  uint8_t length = 0;
  char chars[N] = {};

  ShortString() = default;
  ShortString(std::string_view s) { Assign(s); }  // NOLINT: texts convert freely
  template <size_t M>
  ShortString(const ShortString<M>& other) {  // NOLINT
    Assign(other.View());
  }

  size_t Size() const { return std::min<size_t>(length, N); }
  bool Empty() const { return Size() == 0; }
  std::string_view View() const { return {chars, Size()}; }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }  // NOLINT

  // Past the capacity reads as the last character's place, so a bad index
  // stays inside the record.
  char operator[](size_t i) const { return chars[std::min(i, N - 1)]; }
  char& operator[](size_t i) { return chars[std::min(i, N - 1)]; }

  void Clear() { length = 0; }
  void Assign(std::string_view s) {
    length = static_cast<uint8_t>(std::min(s.size(), N));
    std::copy_n(s.data(), length, chars);
  }
  ShortString& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  template <size_t M>
  ShortString& operator=(const ShortString<M>& other) {
    Assign(other.View());
    return *this;
  }

  void Append(std::string_view s) {
    size_t at = Size();
    size_t n = std::min(s.size(), N - at);
    std::copy_n(s.data(), n, chars + at);
    length = static_cast<uint8_t>(at + n);
  }
  void Append(char c) {
    size_t at = Size();
    if (at < N) {
      chars[at] = c;
      length = static_cast<uint8_t>(at + 1);
    }
  }
  ShortString& operator+=(std::string_view s) {
    Append(s);
    return *this;
  }
  ShortString& operator+=(char c) {
    Append(c);
    return *this;
  }

  // Inserts at 0-based `pos` (clamped to the end); what no longer fits is cut.
  void Insert(size_t pos, std::string_view s) {
    std::string t(View());
    t.insert(std::min(pos, t.size()), s);
    Assign(t);
  }
  // Removes up to `n` characters from 0-based `pos`.
  void Erase(size_t pos, size_t n = std::string_view::npos) {
    size_t size = Size();
    if (pos >= size) return;
    n = std::min(n, size - pos);
    std::copy(chars + pos + n, chars + size, chars + pos);
    length = static_cast<uint8_t>(size - n);
  }
  void Truncate(size_t n) { length = static_cast<uint8_t>(std::min(n, Size())); }

  bool StartsWith(std::string_view s) const { return View().starts_with(s); }
  size_t Find(std::string_view s) const { return View().find(s); }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
  template <size_t M>
  friend bool operator==(const ShortString& a, const ShortString<M>& b) {
    return a.View() == b.View();
  }
};

using String255 = ShortString<255>;

static_assert(sizeof(ShortString<10>) == 11 && alignof(ShortString<10>) == 1);

}  // namespace pc
