// The screen scan and the mask test on screen text of any bytes: ScanRow
// finds the numbers and resume columns of the column-by-column reference,
// every row's scan ends, and MatchesMask accepts exactly the accepted shapes.
#include <algorithm>
#include <string>

#include "popup/phone_recognition.h"
#include "popup/recognition_fake_screen.h"
#include "popup/recognition_reference.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  const std::string areaCode(in.Until('\n').substr(0, 10));
  const uint8_t startColumn = in.Byte();
  const std::string row(in.Until('\n').substr(0, 255));

  // Accepted are the fixed shapes, the area-code-only shape when there is an
  // area code to fill in, and international numbers; a rewrite never turns
  // a refused text into an accepted one.
  pc::String255 text(in.Rest());
  const pc::String255 shape = ringpick::ShapeOf(text);
  const bool fixedShape =
      std::find(std::begin(ringpick::kPhoneMasks), std::end(ringpick::kPhoneMasks), shape.View()) !=
      std::end(ringpick::kPhoneMasks);
  const bool accepted = fixedShape || ringpick::IsInternational(text) ||
                        (!areaCode.empty() && shape.View() == ringpick::kAreaCodeOnlyMask);
  Check(ringpick::MatchesMask(text, areaCode) == accepted);

  const int width = static_cast<int>(row.size());
  ringpick::testing_support::FakeRows screen({row}, width);
  ringpick::ScanResume resume{static_cast<uint8_t>(startColumn != 0), startColumn};
  ringpick::ScanResume expected = resume;
  // Each call moves on by at least one column, so a row takes at most its
  // width in calls.
  for (int call = 0; call <= width + 1; ++call) {
    pc::String255 number, expectedNumber;
    ringpick::ScanRow(screen, 1, areaCode, resume, number);
    ringpick::testing_support::ReferenceScanRow(row, areaCode, expected, expectedNumber);
    Check(number == expectedNumber);
    Check(resume.inRow == expected.inRow && resume.column == expected.column);
    if (!resume.inRow) return 0;
  }
  Check(false);  // the scan of one row never ended
  return 0;
}
