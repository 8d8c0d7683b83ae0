#include "popup/phone_recognition.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ringpick {

namespace {

// What each byte is to the scan: a digit, a separator other than blank, the
// blank, or none of these.
enum CharKind : uint8_t { kOther, kDigit, kSeparator, kBlank };

constexpr std::array<uint8_t, 256> MakeKinds() {
  std::array<uint8_t, 256> kinds{};
  for (char c = '0'; c <= '9'; ++c) kinds[static_cast<uint8_t>(c)] = kDigit;
  kinds['('] = kinds[')'] = kinds['-'] = kSeparator;
  kinds[' '] = kBlank;
  return kinds;
}

constexpr std::array<uint8_t, 256> kKinds = MakeKinds();

constexpr CharKind KindOf(char c) {
  return static_cast<CharKind>(kKinds[static_cast<uint8_t>(c)]);
}

constexpr char ShapeChar(CharKind kind) {
  return kind == kDigit ? '9' : '-';
}

// The shapes that matter, each named once; a shape is sorted into one of
// them before anything is rewritten.
enum class Mask : uint8_t {
  None,               // fits no mask
  Local,              // 999-9999
  TenDigit,           // 999-999-9999: takes the long-distance prefix
  Parenthesised,      // -999-999-9999
  LongDistance,       // 9-999-999-9999
  ShortLongDistance,  // 9-999-9999: takes the area code when one is set
  AreaCodeOnly,       // 9-9999999: accepted only with an area code
};

constexpr std::string_view kMaskShapes[] = {
    "", "999-9999", "999-999-9999", "-999-999-9999", "9-999-999-9999", "9-999-9999", "9-9999999",
};

// The accepted ones are exactly the published PhoneMask values.
constexpr bool MasksAgree() {
  size_t accepted = 0;
  for (std::string_view published : kPhoneMasks) {
    for (size_t m = 1; m < std::size(kMaskShapes); ++m) {
      if (kMaskShapes[m] == published && static_cast<Mask>(m) != Mask::AreaCodeOnly) ++accepted;
    }
  }
  return accepted == std::size(kMaskShapes) - 2 && accepted == std::size(kPhoneMasks) &&
         kMaskShapes[static_cast<int>(Mask::AreaCodeOnly)] == kAreaCodeOnlyMask;
}
static_assert(MasksAgree());

Mask MaskOf(std::string_view shape) {
  for (size_t m = 1; m < std::size(kMaskShapes); ++m) {
    if (shape == kMaskShapes[m]) return static_cast<Mask>(m);
  }
  return Mask::None;
}

constexpr bool TakesAreaCode(Mask m) {
  return m == Mask::ShortLongDistance || m == Mask::AreaCodeOnly;
}

// Inserts `s` before 0-based `pos` (at most the end); what no longer fits is cut.
void InsertAt(pc::String255& text, size_t pos, std::string_view s) {
  pos = std::min(pos, text.Size());
  size_t total = std::min(text.Size() + s.size(), pc::String255::kCapacity);
  size_t kept = total > pos + s.size() ? total - pos - s.size() : 0;  // moved right
  std::copy_backward(text.chars + pos, text.chars + pos + kept, text.chars + pos + s.size() + kept);
  std::copy_n(s.data(), std::min(s.size(), total - pos), text.chars + pos);
  text.length = static_cast<uint8_t>(total);
}

// The part of MatchesMask that follows the shape: rewrites and verdict.
bool ApplyMask(pc::String255& text, Mask mask, std::string_view areaCode) {
  if (!areaCode.empty() && TakesAreaCode(mask)) {
    if (mask == Mask::AreaCodeOnly) InsertAt(text, 5, "-");
    // The leading digit and its separator give way to 1- and the area code,
    // whatever the digit was.
    InsertAt(text, 2, "-");
    InsertAt(text, 2, areaCode.substr(0, pc::String255::kCapacity));
    std::copy(kLongDistancePrefix.begin(), kLongDistancePrefix.end(), text.chars);
    mask = Mask::LongDistance;
  }
  if (mask == Mask::TenDigit) InsertAt(text, 0, kLongDistancePrefix);
  // The shape is not taken again after a rewrite.
  return IsInternational(text) || (mask != Mask::None && mask != Mask::AreaCodeOnly);
}

// The shape into `out`, which has room for text.size() characters.
size_t ShapeInto(std::string_view text, char* out) {
  size_t n = 0;
  for (char c : text) {
    CharKind kind = KindOf(c);
    if (kind != kOther) out[n++] = ShapeChar(kind);
  }
  return n;
}

// Inside a run of number characters a shape is fixed by where its digits
// are, so each mask is also a bit pattern over the run's first characters
// (bit k set for a digit in position k), and at most one mask has a given
// length. The scan finds a run's fitting prefixes by these patterns.
constexpr size_t kMaxMaskLength = 14;

struct MaskPattern {
  Mask mask;  // None: no mask of this length
  uint32_t digits;
};

constexpr std::array<MaskPattern, kMaxMaskLength + 1> MakePatterns() {
  std::array<MaskPattern, kMaxMaskLength + 1> patterns{};
  for (size_t m = 1; m < std::size(kMaskShapes); ++m) {
    std::string_view shape = kMaskShapes[m];
    uint32_t digits = 0;
    for (size_t k = 0; k < shape.size(); ++k) {
      if (shape[k] == '9') digits |= 1u << k;
    }
    patterns[shape.size()] = {static_cast<Mask>(m), digits};
  }
  return patterns;
}

constexpr std::array<MaskPattern, kMaxMaskLength + 1> kPatterns = MakePatterns();
constexpr size_t kMinMaskLength = 8;

// The row as bit planes, one bit per column from 0, in kWords 64-bit words
// that hold the row and the position after it; a fixed count lets the loops
// over them unroll. Sorting a whole row at once is what makes the scan
// cheap: it runs once per number found, over the rest of the row each time.
template <size_t kWords>
class RowPlanes {
 public:
  explicit RowPlanes(std::string_view line) {
    uint64_t blanks[kWords], others[kWords], zeros[kWords], ones[kWords];
    for (size_t w = 0; w < kWords; ++w) {
      digits_[w] = starts_[w] = blanks[w] = zeros[w] = ones[w] = 0;
      others[w] = ~uint64_t{0};  // past the row too
    }
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen columns at a time, each word's planes gathered in registers.
    for (size_t w = 0; w < kWords && i + 16 <= line.size(); ++w) {
      uint64_t digit = 0, start = 0, blank = 0, number = 0, zero = 0, one = 0;
      for (unsigned shift = 0; shift < 64 && i + 16 <= line.size(); shift += 16, i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
        __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        __m128i d = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
        __m128i paren = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(~1)), _mm_set1_epi8('('));
        __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
        __m128i b = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        __m128i s = _mm_or_si128(d, _mm_or_si128(paren, dash));
        auto bits = [shift](__m128i m) {
          return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m))} << shift;
        };
        digit |= bits(d);
        start |= bits(s);
        blank |= bits(b);
        number |= bits(_mm_or_si128(s, b));
        zero |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')));
        one |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('1')));
      }
      digits_[w] = digit;
      starts_[w] = start;
      blanks[w] = blank;
      others[w] = ~number;  // the rest of the word is done below or past the row
      zeros[w] = zero;
      ones[w] = one;
    }
#endif
    for (; i < line.size(); ++i) {
      uint64_t bit = uint64_t{1} << (i & 63);
      size_t w = i >> 6;
      CharKind kind = KindOf(line[i]);
      if (kind == kDigit) digits_[w] |= bit;
      if (kind == kDigit || kind == kSeparator) starts_[w] |= bit;
      if (kind == kBlank) blanks[w] |= bit;
      if (kind != kOther) others[w] &= ~bit;
      if (line[i] == '0') zeros[w] |= bit;
      if (line[i] == '1') ones[w] |= bit;
    }

    // Bit p of the result is bit p + k of the plane, or bit p - k; past the
    // last word a plane reads as clear, before the row as set.
    auto ahead = [](const uint64_t* plane, size_t w, unsigned k) {
      return plane[w] >> k | (w + 1 < kWords ? plane[w + 1] << (64 - k) : 0);
    };
    auto behind = [](const uint64_t* plane, size_t w, unsigned k) {
      return plane[w] << k | (w > 0 ? plane[w - 1] >> (64 - k) : (uint64_t{1} << k) - 1);
    };
    uint64_t inRun[kWords], two[kWords], four[kWords];
    for (size_t w = 0; w < kWords; ++w) {
      ends_[w] = others[w] | (blanks[w] & ahead(blanks, w, 1));
      inRun[w] = ~ends_[w];
    }
    for (size_t w = 0; w < kWords; ++w) two[w] = inRun[w] & ahead(inRun, w, 1);
    for (size_t w = 0; w < kWords; ++w) four[w] = two[w] & ahead(two, w, 2);
    for (size_t w = 0; w < kWords; ++w) {
      uint64_t eight = four[w] & ahead(four, w, 4);
      uint64_t accessCode = zeros[w] & ahead(ones, w, 1) & ahead(ones, w, 2);
      // A run starts at a digit or separator right after an end, or after a
      // single blank that follows an end (two blanks would make an end).
      uint64_t runStart =
          starts_[w] & (behind(ends_, w, 1) | (behind(blanks, w, 1) & behind(ends_, w, 2)));
      worthTrying_[w] = runStart & (eight | accessCode);
    }
  }

  // The first digit or separator other than blank from `i` on: what can
  // begin a number.
  size_t NextStart(size_t i, size_t none) const {
    return NextSet(starts_, i, none);
  }
  // The first position from `i` on that empties a candidate: any other
  // character, a blank before a blank, or the position past the row.
  size_t NextEnd(size_t i, size_t none) const {
    return NextSet(ends_, i, none);
  }
  // The first run from `i` on that could hold a number: eight or more
  // characters long, or starting with the access code.
  size_t NextWorthTrying(size_t i, size_t none) const {
    return NextSet(worthTrying_, i, none);
  }
  // Where the digits are among the `count` (at most 32) columns from `i`.
  uint32_t DigitsFrom(size_t i, size_t count) const {
    size_t w = i >> 6, o = i & 63;
    uint64_t v = digits_[w] >> o;
    if (o != 0 && w + 1 < kWords) v |= digits_[w + 1] << (64 - o);
    return static_cast<uint32_t>(v & ((uint64_t{1} << count) - 1));
  }

 private:
  size_t NextSet(const uint64_t* plane, size_t i, size_t none) const {
    size_t w = i >> 6;
    if (w >= kWords) return none;
    uint64_t v = plane[w] & (~uint64_t{0} << (i & 63));
    while (v == 0) {
      if (++w == kWords) return none;
      v = plane[w];
    }
    return std::min(none, w * 64 + static_cast<size_t>(std::countr_zero(v)));
  }

  uint64_t digits_[kWords], starts_[kWords], ends_[kWords], worthTrying_[kWords];
};

// Whether the area code's shape is "999", so that a number it is filled
// into has the long-distance shape.
bool AreaCodeFitsLongDistance(std::string_view areaCode) {
  size_t digits = 0;
  for (char c : areaCode) {
    CharKind kind = KindOf(c);
    if (kind == kSeparator || kind == kBlank) return false;
    if (kind == kDigit) ++digits;
  }
  return digits == 3;
}

}  // namespace

pc::String255 ShapeOf(std::string_view text) {
  char shape[256];
  size_t n = ShapeInto(text.substr(0, sizeof shape), shape);
  return pc::String255(std::string_view(shape, n));
}

bool IsInternational(std::string_view text) {
  return text.starts_with(kInternationalAccessCode);
}

void TrimBlanks(pc::String255& text) {
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  size_t end = text.Size();
  while (end > 0 && blank(text[end - 1])) --end;
  text.Truncate(end);
  size_t start = 0;
  while (start < end && blank(text[start])) ++start;
  text.Erase(0, start);
}

bool MatchesMask(pc::String255& text, std::string_view areaCode) {
  char shape[256];
  size_t n = ShapeInto(text.View(), shape);
  return ApplyMask(text, MaskOf(std::string_view(shape, n)), areaCode);
}

namespace {

// The candidate grows one character at a time and is emptied by any other
// character or by a blank beside a blank; it never starts with a blank and is
// never restarted in the middle. So every candidate is a prefix of a run of
// number characters that starts with a digit or separator, and the first
// prefix that fits a mask wins. The scan therefore finds the runs and tries
// only the prefix lengths that a mask has; its result is the same as taking
// the candidate character by character, in a fraction of the time.
//
// The scan of one row's text from the start column, with planes of kWords
// words. Leaves `number` empty when the row holds no further number.
template <size_t kWords>
void ScanLine(std::string_view line, std::string_view areaCode, ScanResume& resume,
              pc::String255& number) {
  const size_t end = line.size();
  const RowPlanes<kWords> planes(line);

  // Indexes from 0. The last column is examined too; past it counts as
  // neither blank nor a number character.
  size_t i = resume.inRow && resume.column >= 1 ? resume.column - 1u : 0;
  bool found = false;
  bool recheck = false;

  // The first run may begin anywhere from the start column; after it only
  // the runs that could hold a number are visited.
  size_t start = planes.NextStart(i, end);
  i = end;
  while (start < end) {
    const size_t runEnd = planes.NextEnd(start + 1, end);
    const std::string_view run = line.substr(start, runEnd - start);

    if (IsInternational(run)) {
      // Taken whole: digits and separators, and a single blank only where a
      // digit or separator follows it, so a full stop, a word, two blanks or
      // the row's end close it and it never ends in a blank.
      auto startsAt = [&](size_t k) {
        return k < end && (KindOf(line[k]) == kDigit || KindOf(line[k]) == kSeparator);
      };
      i = start + kInternationalAccessCode.size();
      while (startsAt(i) || (i < end && line[i] == ' ' && startsAt(i + 1))) ++i;
      number.Assign(line.substr(start, i - start));
      MatchesMask(number, areaCode);  // it may still put 1- in front
      break;
    }

    const size_t longest = std::min(run.size(), kMaxMaskLength);
    if (longest >= kMinMaskLength) {
      const uint32_t digits = planes.DigitsFrom(start, kMaxMaskLength);
      for (size_t length = kMinMaskLength; length <= longest && !found; ++length) {
        const MaskPattern& p = kPatterns[length];
        if (p.mask == Mask::None || (digits & ((1u << length) - 1)) != p.digits) continue;
        number.Assign(run.substr(0, length));
        found = ApplyMask(number, p.mask, areaCode);
        if (found) {
          i = start + length;
          recheck = TakesAreaCode(p.mask) && !areaCode.empty();
        }
      }
      if (found) break;
      number.Clear();
    }
    start = planes.NextWorthTrying(runEnd, end);
  }

  // inRow names a column still to be scanned, after the number.
  resume.inRow = i < end;
  resume.column = resume.inRow ? static_cast<uint8_t>(i + 1) : 1;

  // A found number would now be trimmed and, unless international, tested
  // once more as a whole. Neither can change a number found here: a run
  // never starts or ends in a blank, and each mask's rewrite gives a shape
  // that is accepted and not rewritten again. Only a filled-in area code
  // makes the shape 9-, the area code's shape, -999-9999, which is accepted
  // only for a three-digit code.
  if (recheck && !AreaCodeFitsLongDistance(areaCode)) number.Clear();
}

}  // namespace

bool ScanRow(RowReader& screen, int row, std::string_view areaCode, ScanResume& resume,
             pc::String255& number) {
  number.Clear();
  const int width = std::max(0, screen.Width());
  const pc::String255 rowText = screen.ReadRowChars(width, row, 1);
  const std::string_view line = rowText.View().substr(0, static_cast<size_t>(width));
  // Room for the row and the position after it: two words for the usual
  // screens, four for the widest row a text holds.
  if (line.size() < 128) {
    ScanLine<2>(line, areaCode, resume, number);
  } else {
    ScanLine<4>(line, areaCode, resume, number);
  }
  return !number.Empty();
}

}  // namespace ringpick
