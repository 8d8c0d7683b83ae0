// ScanRow finds runs through bit planes; here it is held against the scan
// taken literally, one column at a time, over many generated rows.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "popup/phone_recognition.h"
#include "popup/recognition_fake_screen.h"
#include "popup/recognition_reference.h"

namespace ringpick {
namespace {

using testing_support::FakeRows;
using testing_support::ReferenceScanRow;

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
