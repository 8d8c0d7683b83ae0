// The screen scan taken literally, one column at a time: the reference that
// ScanRow's run-finding scan is held against (tests and the fuzz target).
#pragma once

#include <string_view>

#include "popup/phone_recognition.h"

namespace ringpick::testing_support {

inline bool IsNumberChar(char c) {
  return c != '\0' && kNumberChars.find(c) != std::string_view::npos;
}
inline bool IsDigitOrSeparator(char c) {
  return c != ' ' && IsNumberChar(c);
}

// The scan as it is described: the candidate grows column by column, the mask
// test runs after every column, the last column is examined, and an
// international number takes in digits and separators and a blank only where
// one of those follows it.
inline void ReferenceScanRow(std::string_view line, std::string_view areaCode, ScanResume& resume,
                             pc::String255& number) {
  number.Clear();
  const size_t width = line.size();
  size_t col = resume.inRow && resume.column >= 1 ? resume.column - 1u : 0;
  pc::String255 candidate;
  while (col < width) {
    char c = line[col];
    if (!IsNumberChar(c)) {
      candidate.Clear();
    } else if (c == ' ' &&
               ((col > 0 && line[col - 1] == ' ') || (col + 1 < width && line[col + 1] == ' '))) {
      candidate.Clear();
    } else if (c != ' ' || !candidate.Empty()) {
      candidate += c;
    }
    ++col;
    if (IsInternational(candidate)) {
      while (col < width) {
        bool take = IsDigitOrSeparator(line[col]) ||
                    (line[col] == ' ' && col + 1 < width && IsDigitOrSeparator(line[col + 1]));
        if (!take) break;
        candidate += line[col++];
      }
    }
    if (MatchesMask(candidate, areaCode) || col >= width || IsInternational(candidate)) break;
  }
  resume.inRow = col < width;
  resume.column = resume.inRow ? static_cast<uint8_t>(col + 1) : 1;
  TrimBlanks(candidate);
  if (IsInternational(candidate) || (candidate.Size() >= 7 && MatchesMask(candidate, areaCode))) {
    number = candidate;
  }
}

}  // namespace ringpick::testing_support
