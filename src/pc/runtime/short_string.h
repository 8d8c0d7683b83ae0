// The run time's text type: a length byte and at most N characters, the
// string[N] of the languages DOS programs were written in.
//
// It is a plain record, so it can live in a program's image in simulated
// memory and travel with it when the image is swapped out. Text that does not
// fit is cut to the capacity, never an error.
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

  size_t Size() const { return length; }
  bool Empty() const { return length == 0; }
  std::string_view View() const { return {chars, length}; }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }  // NOLINT

  char operator[](size_t i) const { return chars[i]; }
  char& operator[](size_t i) { return chars[i]; }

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
    size_t n = std::min(s.size(), N - length);
    std::copy_n(s.data(), n, chars + length);
    length = static_cast<uint8_t>(length + n);
  }
  void Append(char c) {
    if (length < N) chars[length++] = c;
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
    if (pos >= length) return;
    n = std::min(n, length - pos);
    std::copy(chars + pos + n, chars + length, chars + pos);
    length = static_cast<uint8_t>(length - n);
  }
  void Truncate(size_t n) {
    if (n < length) length = static_cast<uint8_t>(n);
  }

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
