#include "popup/phone_recognition.h"

#include <algorithm>
#include <array>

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

constexpr std::string_view kLongDistanceShape = "9-999-999-9999";
constexpr std::string_view kNeedsPrefixShape = "999-999-9999";
constexpr std::string_view kShortLongDistanceShape = "9-999-9999";

bool IsAcceptedShape(std::string_view shape) {
  for (std::string_view mask : kPhoneMasks) {
    if (shape == mask) return true;
  }
  return false;
}

// The part of MatchesMask that follows the shape: rewrites and verdict. The
// scan keeps its candidate's shape as it grows and comes in here directly.
bool MatchShape(pc::String255& text, std::string_view shape, std::string_view areaCode) {
  if (!areaCode.empty() && (shape == kShortLongDistanceShape || shape == kAreaCodeOnlyMask)) {
    if (shape == kAreaCodeOnlyMask) text.Insert(5, "-");
    // The leading digit and its separator give way to 1- and the area code,
    // whatever the digit was.
    pc::String255 rewritten(kLongDistancePrefix);
    rewritten += areaCode;
    rewritten += '-';
    rewritten += text.View().substr(std::min<size_t>(2, text.Size()));
    text = rewritten;
    shape = kLongDistanceShape;
  }
  if (shape == kNeedsPrefixShape) text.Insert(0, kLongDistancePrefix);
  // The shape is not taken again after a rewrite.
  return IsInternational(text) || IsAcceptedShape(shape);
}

// Whether a shape of this length could fit a mask; most candidates are
// shorter than any, so the scan asks this before comparing.
constexpr bool MaskLength(size_t n) {
  return n >= 8 && n <= 14 && n != 11;
}

}  // namespace

pc::String255 ShapeOf(std::string_view text) {
  pc::String255 shape;
  for (char c : text) {
    CharKind kind = KindOf(c);
    if (kind != kOther) shape += ShapeChar(kind);
  }
  return shape;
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
  pc::String255 shape = ShapeOf(text);
  return MatchShape(text, shape.View(), areaCode);
}

bool ScanRow(RowReader& screen, int row, std::string_view areaCode, ScanResume& resume,
             pc::String255& number) {
  number.Clear();
  const pc::String255 rowText = screen.ReadRowChars(screen.Width(), row, 1);
  const std::string_view line = rowText.View().substr(0, std::max(0, screen.Width()));
  const size_t width = line.size();
  // Indexes from 0; the last column is examined too, and a position outside
  // the row counts as not blank.
  auto blankAt = [&](size_t i) { return i < width && line[i] == ' '; };

  size_t i = resume.inRow && resume.column >= 1 ? resume.column - 1u : 0;
  pc::String255 candidate;
  char shape[256];
  bool accepted = false;

  while (i < width) {
    char c = line[i];
    CharKind kind = KindOf(c);
    if (kind == kOther) {
      candidate.Clear();
    } else if (kind == kBlank && ((i > 0 && line[i - 1] == ' ') || blankAt(i + 1))) {
      candidate.Clear();  // two blanks end a number
    } else if (kind != kBlank || !candidate.Empty()) {
      shape[candidate.Size()] = ShapeChar(kind);
      candidate += c;
    }
    ++i;

    if (candidate.Size() == kInternationalAccessCode.size() && IsInternational(candidate)) {
      // The rest of an international number: digits and separators, and a
      // single blank only where a digit or separator follows it, so a full
      // stop, a word, two blanks or the row's end close it and it never ends
      // in a blank.
      while (i < width) {
        CharKind next = KindOf(line[i]);
        if (next == kOther) break;
        if (next == kBlank &&
            (i + 1 >= width || KindOf(line[i + 1]) == kBlank || KindOf(line[i + 1]) == kOther)) {
          break;
        }
        shape[candidate.Size()] = ShapeChar(next);
        candidate += line[i];
        ++i;
      }
    }

    accepted = MaskLength(candidate.Size()) &&
               MatchShape(candidate, std::string_view(shape, candidate.Size()), areaCode);
    if (accepted || IsInternational(candidate)) break;
  }

  // inRow names a column still to be scanned, after the number.
  resume.inRow = i < width;
  resume.column = resume.inRow ? static_cast<uint8_t>(i + 1) : 1;

  if (IsInternational(candidate)) {
    TrimBlanks(candidate);
    number = candidate;
  } else {
    TrimBlanks(candidate);
    if (candidate.Size() >= 7 && MatchesMask(candidate, areaCode)) number = candidate;
  }
  return !number.Empty();
}

}  // namespace ringpick
