// Telephone numbers in the text of the screen: candidates built from digits
// and separators along one row, accepted by a few fixed shapes or by the
// international access code, and the rewrites that turn some short forms into
// complete long-distance numbers with the default area code.
//
// Every function takes what it needs as arguments (the area code, the row
// reader, the scan position), so a scan's only state is the ScanResume the
// caller keeps in the program's data segment.
#pragma once

#include <string_view>

#include "base/scan_resume.h"
#include "pc/runtime/short_string.h"
#include "screen/row_reader.h"

namespace ringpick {

// The only characters a candidate can hold; blank, "(", ")" and "-" are the
// separators.
inline constexpr std::string_view kNumberChars = " ()-0123456789";

// Accepted shapes, compared as whole strings.
inline constexpr std::string_view kPhoneMasks[] = {
    "999-9999", "999-999-9999", "-999-999-9999", "9-999-999-9999", "9-999-9999",
};
// Accepted only with a default area code, which rewrites it first.
inline constexpr std::string_view kAreaCodeOnlyMask = "9-9999999";

inline constexpr std::string_view kInternationalAccessCode = "011";
inline constexpr std::string_view kLongDistancePrefix = "1-";

// Every digit as "9", every separator as "-"; other characters are dropped.
pc::String255 ShapeOf(std::string_view text);

// True when the text starts with the international access code.
bool IsInternational(std::string_view text);

// Removes every character of code 32 or below from both ends.
void TrimBlanks(pc::String255& text);

// Rewrites the text where its shape asks for it (a long-distance "1-" in
// front, the default area code filled in) and tells whether the result is an
// accepted number. `areaCode` is empty when no default is set.
bool MatchesMask(pc::String255& text, std::string_view areaCode);

// Looks for the next number in screen row `row`, from resume.column when
// resume.inRow is set and from column 1 otherwise, and leaves resume naming
// the column after the number when any of the row is left. `number` receives
// the number, or is left empty when the row holds no further one; the result
// tells which.
bool ScanRow(RowReader& screen, int row, std::string_view areaCode, ScanResume& resume,
             pc::String255& number);

}  // namespace ringpick
