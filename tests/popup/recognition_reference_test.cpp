// ScanRow finds runs through bit planes; here it is held against the scan
// taken literally, one column at a time, over many generated rows.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "popup/phone_recognition.h"
#include "popup/recognition_fake_screen.h"

namespace ringpick {
namespace {

using testing_support::FakeRows;

bool IsNumberChar(char c) {
  return c != '\0' && kNumberChars.find(c) != std::string_view::npos;
}
bool IsDigitOrSeparator(char c) {
  return c != ' ' && IsNumberChar(c);
}

// The scan as it is described: the candidate grows column by column, the mask
// test runs after every column, the last column is examined, and an
// international number takes in digits and separators and a blank only where
// one of those follows it.
void ReferenceScanRow(std::string_view line, std::string_view areaCode, ScanResume& resume,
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

std::string RandomRow(std::mt19937& rng, size_t width) {
  static constexpr std::string_view kPieces[] = {
      "0",        "1",  "2",     "4",        "5",      "9",  " ",     " ",
      " ",        "-",  "(",     ")",        ".",      "x",  "\xFE",  "011",
      "555-1234", "1-", "(404)", "404-555-", "1 800 ", "  ", "-1234", "5551234",
  };
  std::string row;
  while (row.size() < width) row += kPieces[rng() % std::size(kPieces)];
  row.resize(width);
  return row;
}

struct ReferenceCase {
  const char* name;
  const char* areaCode;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << '"' << c.areaCode << '"';
}

class ScanRowAgainstReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ScanRowAgainstReference, SameNumbersAndResumeOnGeneratedRows) {
  const std::string_view areaCode = GetParam().areaCode;
  std::mt19937 rng(4242);
  int numbersFound = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    size_t width = trial % 50 == 0 ? 255 : trial % 7 == 0 ? 132 : rng() % 100;
    std::string row = RandomRow(rng, width);
    FakeRows screen({row}, static_cast<int>(width));

    ScanResume resume{0, 1};
    if (rng() % 4 == 0) resume = ScanResume{1, static_cast<uint8_t>(rng() % (width + 3))};
    ScanResume expected = resume;
    for (int call = 0; call < 300; ++call) {
      pc::String255 number, expectedNumber;
      ScanRow(screen, 1, areaCode, resume, number);
      ReferenceScanRow(row, areaCode, expected, expectedNumber);
      ASSERT_EQ(number, expectedNumber) << "row \"" << row << "\" call " << call;
      ASSERT_EQ(resume.inRow, expected.inRow) << "row \"" << row << "\" call " << call;
      ASSERT_EQ(resume.column, expected.column) << "row \"" << row << "\" call " << call;
      numbersFound += !number.Empty();
      if (!resume.inRow) break;
    }
  }
  EXPECT_GT(numbersFound, 1000);  // the rows really hold numbers
}

INSTANTIATE_TEST_SUITE_P(AreaCodes, ScanRowAgainstReference,
                         testing::Values(ReferenceCase{"None", ""}, ReferenceCase{"Code404", "404"},
                                         ReferenceCase{"OneDigitCode", "9"},
                                         ReferenceCase{"CodeWithOtherCharacters", "4a04"},
                                         ReferenceCase{"CodeWithBlank", "40 4"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ringpick
