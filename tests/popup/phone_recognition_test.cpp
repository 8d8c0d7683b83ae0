#include "popup/phone_recognition.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "popup/recognition_fake_screen.h"

namespace ringpick {
namespace {

using testing_support::FakeRows;

// Successive ScanRow calls on one row, from a fresh scan, until the row has no
// further number; each found number is also checked to be a fixed point of
// MatchesMask, as the dialer applies it again to what it dials.
std::vector<std::string> ScanWholeRow(const std::string& text, std::string_view areaCode,
                                      ScanResume& resume) {
  FakeRows screen({text});
  std::vector<std::string> found;
  resume = ScanResume{0, 1};
  for (int call = 0; call < 10; ++call) {
    pc::String255 number;
    if (!ScanRow(screen, 1, areaCode, resume, number)) break;
    found.push_back(number.Str());
    pc::String255 again = number;
    EXPECT_TRUE(MatchesMask(again, areaCode)) << number.Str();
    EXPECT_EQ(again, number.View());
    if (!resume.inRow) break;
  }
  return found;
}

struct RowCase {
  const char* name;
  std::string text;
  std::vector<std::string> withoutAreaCode;
  std::vector<std::string> withAreaCode404;
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ScanRowTable : public testing::TestWithParam<RowCase> {};

TEST_P(ScanRowTable, WithoutAreaCode) {
  ScanResume resume;
  EXPECT_EQ(ScanWholeRow(GetParam().text, "", resume), GetParam().withoutAreaCode);
  EXPECT_FALSE(resume.inRow);
}

TEST_P(ScanRowTable, WithAreaCode404) {
  ScanResume resume;
  EXPECT_EQ(ScanWholeRow(GetParam().text, "404", resume), GetParam().withAreaCode404);
  EXPECT_FALSE(resume.inRow);
}

using V = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    RowTexts, ScanRowTable,
    testing::Values(
        RowCase{"SevenDigits", "Call 555-1234 today", V{"555-1234"}, V{"555-1234"}},
        RowCase{"TwoNumbersInARow", "Office: 404-555-1234, home 555-9876",
                V{"1-404-555-1234", "555-9876"}, V{"1-404-555-1234", "555-9876"}},
        RowCase{"ParenthesisedAreaCode", "(404)555-1234", V{"(404)555-1234"}, V{"(404)555-1234"}},
        RowCase{"BlankAfterParenthesis", "(404) 555-1234", V{}, V{}},
        RowCase{"OneDashSeven", "1-555-1234", V{"1-555-1234"}, V{"1-404-555-1234"}},
        RowCase{"OneDashRun", "1-5551234", V{}, V{"1-404-555-1234"}},
        RowCase{"OtherLeadingDigit", "2-555-1234", V{"2-555-1234"}, V{"1-404-555-1234"}},
        RowCase{"BlankSeparated", "1 800 555 1234", V{"1 800 555 1234"}, V{"1 800 555 1234"}},
        RowCase{"FullStopAfter", "Fax 555 1234.", V{"555 1234"}, V{"555 1234"}},
        RowCase{"TwoBlanksSplit", "555  1234", V{}, V{}},
        RowCase{"NoSeparator", "5551234", V{}, V{}},
        RowCase{"International", "011 44 20 7946 0958 today", V{"011 44 20 7946 0958"},
                V{"011 44 20 7946 0958"}},
        // The mask test runs before the international test and puts 1- in front.
        RowCase{"InternationalLooksLongDistance", "011-555-1234 x", V{"1-011-555-1234"},
                V{"1-011-555-1234"}},
        RowCase{"AnyRunFrom011", "Room 0112 is free", V{"0112"}, V{"0112"}},
        RowCase{"BareAccessCode", "Code 011.", V{"011"}, V{"011"}},
        // The first prefix that fits wins; a run is never restarted.
        RowCase{"FirstFittingPrefix", "555-12345", V{"555-1234"}, V{"555-1234"}},
        RowCase{"PrefixOfUnbrokenRun", "404-5551234", V{"404-5551"}, V{"404-5551"}},
        RowCase{"NoRestartInsideRun", "12 555-1234", V{}, V{}}, RowCase{"EmptyRow", "", V{}, V{}},
        RowCase{"BlankRow", std::string(80, ' '), V{}, V{}},
        // International numbers taken whole: a full stop, a word or two blanks end
        // them, and they never end in a blank.
        RowCase{"InternationalBeforeFullStop", "Call 011 44 20 7946 0958.",
                V{"011 44 20 7946 0958"}, V{"011 44 20 7946 0958"}},
        RowCase{"InternationalWithSeparators", "011 (44) 20-7946 0958, fax",
                V{"011 (44) 20-7946 0958"}, V{"011 (44) 20-7946 0958"}},
        RowCase{"InternationalEndsAtTwoBlanks", "011 44 20  555-1234", V{"011 44 20", "555-1234"},
                V{"011 44 20", "555-1234"}},
        RowCase{"WordsOnly", "No numbers -- here (really)", V{}, V{}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the scan goes on: the column after the number, and inRow only while
// some of the row is still to be scanned.
class ScanRowResume : public testing::Test {
 protected:
  pc::String255 Scan(FakeRows& screen, int row = 1) {
    pc::String255 number;
    ScanRow(screen, row, "", resume, number);
    return number;
  }
  ScanResume resume{0, 1};
};

TEST_F(ScanRowResume, NextCallStartsAfterTheNumber) {
  FakeRows screen({"Call 555-1234 today"});

  EXPECT_EQ(Scan(screen), "555-1234");
  EXPECT_TRUE(resume.inRow);
  EXPECT_EQ(resume.column, 14);  // the number ends in column 13

  EXPECT_EQ(Scan(screen), "");
  EXPECT_FALSE(resume.inRow);
  EXPECT_EQ(resume.column, 1);
}

TEST_F(ScanRowResume, ClearedInRowStartsAtColumnOne) {
  FakeRows screen({"555-1234 and 555-9876"});
  resume = ScanResume{0, 14};
  EXPECT_EQ(Scan(screen), "555-1234");
}

TEST_F(ScanRowResume, SetInRowStartsAtItsColumn) {
  FakeRows screen({"555-1234 and 555-9876"});
  resume = ScanResume{1, 14};
  EXPECT_EQ(Scan(screen), "555-9876");
}

TEST_F(ScanRowResume, StartingInsideANumberTakesItsTail) {
  FakeRows screen({"404-555-1234"});
  resume = ScanResume{1, 5};
  EXPECT_EQ(Scan(screen), "555-1234");
}

TEST_F(ScanRowResume, ReadsTheRowItIsGiven) {
  FakeRows screen({"nothing here", "Call 555-1234"});
  EXPECT_EQ(Scan(screen, 2), "555-1234");
}

TEST_F(ScanRowResume, ColumnPastTheRowFindsNothing) {
  FakeRows screen({"555-1234"}, 40);
  resume = ScanResume{1, 41};
  EXPECT_EQ(Scan(screen), "");
  EXPECT_FALSE(resume.inRow);
  EXPECT_EQ(resume.column, 1);
}

// The last column is scanned as well: a number whose last digit stands there
// is found, and the row is then done.
TEST_F(ScanRowResume, NumberEndingInTheLastColumnIsFound) {
  FakeRows screen({std::string(72, '.') + "555-1234"});
  EXPECT_EQ(Scan(screen), "555-1234");
  EXPECT_FALSE(resume.inRow);
  EXPECT_EQ(resume.column, 1);
}

TEST_F(ScanRowResume, NumberEndingBeforeTheLastColumnLeavesItToScan) {
  FakeRows screen({std::string(71, '.') + "555-1234."});
  EXPECT_EQ(Scan(screen), "555-1234");
  EXPECT_TRUE(resume.inRow);
  EXPECT_EQ(resume.column, 80);
  EXPECT_EQ(Scan(screen), "");
  EXPECT_FALSE(resume.inRow);
}

// Past the last column counts as not blank, so a blank in the last column
// can stand after a digit without ending anything it should not.
TEST_F(ScanRowResume, BlankInLastColumnIsNotADoubleBlank) {
  FakeRows screen({std::string(70, '.') + "555 1234 X"}, 80);
  EXPECT_EQ(Scan(screen), "555 1234");
}

TEST_F(ScanRowResume, InternationalNumberInTheLastColumns) {
  FakeRows screen({std::string(62, '.') + "011 44 20 7946 0958"}, 81);
  EXPECT_EQ(Scan(screen), "011 44 20 7946 0958");
  EXPECT_FALSE(resume.inRow);
}

TEST_F(ScanRowResume, InternationalResumesAtWhatEndedIt) {
  FakeRows screen({"011 44 20.555-1234"});
  EXPECT_EQ(Scan(screen), "011 44 20");
  EXPECT_EQ(resume.column, 10);
  EXPECT_EQ(Scan(screen), "555-1234");
}

// Numbers on a narrow screen: the reader's width bounds the row.
TEST_F(ScanRowResume, FollowsTheScreenWidth) {
  FakeRows screen({"1234567890123456789012345678901234567 555-1234"}, 40);
  EXPECT_EQ(Scan(screen), "");
  EXPECT_FALSE(resume.inRow);
}

struct MaskCase {
  const char* name;
  const char* text;
  const char* areaCode;
  const char* rewritten;
  bool accepted;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" with area code \"" << c.areaCode << '"';
}

class MatchesMaskTable : public testing::TestWithParam<MaskCase> {};

TEST_P(MatchesMaskTable, RewritesAndJudges) {
  const MaskCase& c = GetParam();
  pc::String255 text(c.text);
  EXPECT_EQ(MatchesMask(text, c.areaCode), c.accepted);
  EXPECT_EQ(text, c.rewritten);
}

// Applied to its own output it gives the same text and the same verdict:
// true for every accepted form, and a refused text is never rewritten.
TEST_P(MatchesMaskTable, OutputIsAFixedPoint) {
  const MaskCase& c = GetParam();
  pc::String255 text(c.rewritten);
  EXPECT_EQ(MatchesMask(text, c.areaCode), c.accepted);
  EXPECT_EQ(text, c.rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MatchesMaskTable,
    testing::Values(
        MaskCase{"Local", "555-1234", "", "555-1234", true},
        MaskCase{"LocalKeptWithAreaCode", "555-1234", "404", "555-1234", true},
        MaskCase{"TenDigitsGetLongDistance", "404-555-1234", "", "1-404-555-1234", true},
        MaskCase{"TenDigitsWithAreaCode", "404-555-1234", "404", "1-404-555-1234", true},
        MaskCase{"Parenthesised", "(404)555-1234", "", "(404)555-1234", true},
        MaskCase{"BlankAfterParenthesis", "(404) 555-1234", "", "(404) 555-1234", false},
        MaskCase{"LongDistance", "1-800-555-1234", "404", "1-800-555-1234", true},
        MaskCase{"OneDashSeven", "1-555-1234", "", "1-555-1234", true},
        MaskCase{"OneDashSevenGetsAreaCode", "1-555-1234", "404", "1-404-555-1234", true},
        MaskCase{"LeadingDigitReplaced", "2-555-1234", "404", "1-404-555-1234", true},
        MaskCase{"RunRefusedWithoutAreaCode", "1-5551234", "", "1-5551234", false},
        MaskCase{"RunGetsDashAndAreaCode", "1-5551234", "404", "1-404-555-1234", true},
        MaskCase{"Blanks", "1 800 555 1234", "", "1 800 555 1234", true},
        MaskCase{"NoSeparator", "5551234", "", "5551234", false},
        MaskCase{"International", "011 44 20 7946 0958", "", "011 44 20 7946 0958", true},
        MaskCase{"InternationalShapedLongDistance", "011-555-1234", "", "1-011-555-1234", true},
        MaskCase{"AccessCodeOnly", "011", "", "011", true},
        MaskCase{"TooShortForAccessCode", "01", "", "01", false},
        // Other characters are left out of the shape but stay in the text.
        MaskCase{"OtherCharactersIgnored", "555.1234", "", "555.1234", false},
        MaskCase{"OtherCharactersKept", "555-12x34", "", "555-12x34", true},
        MaskCase{"Empty", "", "404", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The area code is put in as given and the shape is not taken again, so one
// that is not three digits, or a typed text with other characters in front,
// gives a text that no longer fits a mask. The scan
// applies the test a second time before returning, and so drops such a number
// although it stopped there.
TEST(MatchesMaskQuirk, AreaCodeOfOtherLengthIsNotAFixedPoint) {
  pc::String255 text("1-555-1234");
  EXPECT_TRUE(MatchesMask(text, "9"));
  EXPECT_EQ(text, "1-9-555-1234");
  EXPECT_FALSE(MatchesMask(text, "9"));

  // The first two characters give way, whatever they are.
  pc::String255 typed("x1-555-1234");
  EXPECT_TRUE(MatchesMask(typed, "404"));
  EXPECT_EQ(typed, "1-404--555-1234");
  EXPECT_FALSE(MatchesMask(typed, "404"));

  FakeRows screen({"1-555-1234 and 555-9876"});
  ScanResume resume{0, 1};
  pc::String255 number;
  EXPECT_FALSE(ScanRow(screen, 1, "9", resume, number));
  EXPECT_TRUE(resume.inRow);
  EXPECT_EQ(resume.column, 11);
  EXPECT_TRUE(ScanRow(screen, 1, "9", resume, number));
  EXPECT_EQ(number, "555-9876");
}

struct ShapeCase {
  const char* name;
  const char* text;
  const char* shape;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ShapeOfTable : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeOfTable, MapsDigitsAndSeparators) {
  EXPECT_EQ(ShapeOf(GetParam().text), GetParam().shape);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShapeOfTable,
    testing::Values(ShapeCase{"Parenthesised", "(404)555-1234", "-999-999-9999"},
                    ShapeCase{"Blanks", "1 800 555 1234", "9-999-999-9999"},
                    ShapeCase{"BlankAfterParenthesis", "(404) 555-1234", "-999--999-9999"},
                    ShapeCase{"OthersDropped", "Tel. 555-1234!", "-999-9999"},
                    ShapeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsInternational, LooksAtTheFirstThreeCharacters) {
  EXPECT_TRUE(IsInternational("011"));
  EXPECT_TRUE(IsInternational("0112"));
  EXPECT_TRUE(IsInternational("011 44 20"));
  EXPECT_FALSE(IsInternational("01"));
  EXPECT_FALSE(IsInternational(" 011"));
  EXPECT_FALSE(IsInternational("1-011-555-1234"));
}

TEST(TrimBlanks, RemovesControlCharactersAndBlanksAtBothEnds) {
  pc::String255 text("\t 555-1234 \r\n");
  TrimBlanks(text);
  EXPECT_EQ(text, "555-1234");

  pc::String255 inner("\x01 5 5 \x1f");
  TrimBlanks(inner);
  EXPECT_EQ(inner, "5 5");

  pc::String255 blanks("   ");
  TrimBlanks(blanks);
  EXPECT_EQ(blanks, "");
}

// Code page 437 letters above 7Fh are characters, not blanks.
TEST(TrimBlanks, KeepsHighBytes) {
  pc::String255 text(
      "\xFE"
      "5\xFF");
  TrimBlanks(text);
  EXPECT_EQ(text,
            "\xFE"
            "5\xFF");
}

}  // namespace
}  // namespace ringpick
