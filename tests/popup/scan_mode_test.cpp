#include "popup/scan_mode.h"

#include <gtest/gtest.h>

#include "popup/number_field.h"
#include "popup/popup_fixture.h"
#include "popup/window_checks.h"

namespace ringpick::testing {
namespace {

// Table cases print as their names.
template <class T>
requires requires(const T& t) {
  t.name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.name;
}

// An 80x25 screen of words, with text put on some rows.
std::vector<std::string> ScreenWith(std::vector<std::pair<int, std::string>> rows) {
  std::vector<std::string> screen(25, "Nothing to dial on this row.");
  for (auto& [row, text] : rows) screen[size_t(row - 1)] = text;
  return screen;
}

// What one offer showed: the number in the "Dial: " field and where the
// windows stood.
struct Offer {
  std::string number;
  bool low;
};

// Reads the offer on screen: the field's text (blanks cut) on the main
// window's row in whichever half holds the window.
Offer ReadOffer(const ScreenShot& s) {
  for (auto [row, low] : {std::pair{14, true}, std::pair{3, false}}) {
    if (s.Text(row, 24, 6) == "Dial: ") {
      std::string text = s.Text(row, 30, 26);
      text.erase(text.find_last_not_of(' ') + 1);
      return Offer{text, low};
    }
  }
  return Offer{"(no offer)", false};
}

struct ScanCase {
  const char* name;
  std::vector<std::pair<int, std::string>> rows;
  int cursorRow;
  std::vector<std::string> keys;                     // one a offer
  std::vector<std::pair<std::string, bool>> offers;  // number, windows low
  std::string result;
  std::string prefixA = "";
};

class ScanScreenTest : public ::testing::TestWithParam<ScanCase> {};

// Given a screen with numbers and the cursor on some row, the numbers are
// offered in scan order, each with the windows in the half away from its row,
// and the keys pressed decide what the scan returns.
TEST_P(ScanScreenTest, OffersInScanOrder) {
  const ScanCase& c = GetParam();
  PopupHarness h;
  h.screen = ScreenWith(c.rows);
  h.cursorRow = c.cursorRow;
  if (!c.prefixA.empty()) h.settings = [&](DialerSettings& s) { s.prefixA = c.prefixA; };
  for (const std::string& k : c.keys) {
    h.Look();
    h.Press(k);
  }
  pc::String255 number("left over");
  h.Run([&](Context& ctx) { ScanScreen(ctx, number); });
  EXPECT_EQ(number, c.result);
  ASSERT_EQ(h.looks().size(), c.offers.size());
  for (size_t i = 0; i < c.offers.size(); ++i) {
    Offer o = ReadOffer(h.look(i));
    EXPECT_EQ(o.number, c.offers[i].first) << "offer " << i << "\n" << h.look(i).Dump();
    EXPECT_EQ(o.low, c.offers[i].second) << "offer " << i;
  }
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

const std::pair<int, std::string> kRow5{5, "Call 555-1234 today"};
const std::pair<int, std::string> kRow20{20, "Office: 404-555-1234, home 555-9876"};

INSTANTIATE_TEST_SUITE_P(
    Screens, ScanScreenTest,
    ::testing::Values(
        // The cursor row's first number comes first, with the windows where
        // they stood (low after start); then the scan from row 1 offers it
        // again, and the second number on that row after it.
        ScanCase{"CursorRowFirstThenTopToBottom",
                 {kRow5, kRow20},
                 20,
                 {"down", "down", "down", "down"},
                 {{"1-404-555-1234", true},
                  {"555-1234", true},
                  {"1-404-555-1234", false},
                  {"555-9876", false}},
                 ""},
        ScanCase{"EnterDialsTheOffer",
                 {kRow5, kRow20},
                 1,
                 {"down", "enter"},
                 {{"555-1234", true}, {"1-404-555-1234", false}},
                 "1-404-555-1234"},
        ScanCase{"EscStopsWithNothing", {kRow5, kRow20}, 1, {"esc"}, {{"555-1234", true}}, ""},
        ScanCase{
            "EscOnTheCursorRowOffer", {kRow5, kRow20}, 20, {"esc"}, {{"1-404-555-1234", true}}, ""},
        ScanCase{"PrefixEndsTheScan",
                 {kRow5, kRow20},
                 1,
                 {"down", "alt+1"},
                 {{"555-1234", true}, {"1-404-555-1234", false}},
                 "9-1-404-555-1234",
                 "9"},
        // On the last row only the first number is offered.
        ScanCase{"LastRowOnlyItsFirstNumber",
                 {{25, "555-1111 and 555-2222"}},
                 1,
                 {"down"},
                 {{"555-1111", false}},
                 ""},
        // Rows 1 to 11 are offered with the windows low, 12 to 25 high.
        ScanCase{"Row11Low", {{11, "555-1111"}}, 1, {"down"}, {{"555-1111", true}}, ""},
        ScanCase{"Row12High", {{12, "555-1111"}}, 1, {"down"}, {{"555-1111", false}}, ""},
        ScanCase{"Row1Low", {{1, "555-1111"}}, 25, {"down"}, {{"555-1111", true}}, ""},
        ScanCase{"EnterOnTheFirstOffer", {kRow5}, 1, {"enter"}, {{"555-1234", true}}, "555-1234"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanScreenEmptyTest, NoNumberReturnsAtOnceWithoutAWindow) {
  PopupHarness h;
  h.screen = ScreenWith({{3, "Room 12 is free (404) 555-1234"}, {9, "5551234"}});
  h.cursorRow = 3;
  h.Look();
  pc::String255 number("x");
  h.Run([&](Context& ctx) { ScanScreen(ctx, number); });
  EXPECT_EQ(number, "");
  EXPECT_TRUE(h.looks().empty());  // it was over before the first look
  EXPECT_TRUE(h.after().SameCells(h.before()));
}

TEST(ScanScreenHelpTest, ScanHelpAndPrefixLine) {
  PopupHarness h;
  h.screen = ScreenWith({{5, "Call 555-1234 today"}});
  h.cursorRow = 1;
  h.settings = [](DialerSettings& s) { s.prefixB = "8"; };
  h.Look();
  h.Press("esc");
  pc::String255 number;
  h.Run([&](Context& ctx) { ScanScreen(ctx, number); });
  ASSERT_EQ(h.looks().size(), 1u);
  const ScreenShot& s = h.look(0);
  EXPECT_EQ(s.Text(18, 4, 70), kScanHelp) << s.Dump();
  EXPECT_EQ(s.Text(20, 4, 70), std::string(kPrefixHelp) + "    ");
  ExpectWindow(s, h.before(), {2, 17, 78, 21}, kHelp);
}

TEST(ScanScreenHelpTest, NoPrefixLineWithoutPrefixes) {
  PopupHarness h;
  h.screen = ScreenWith({{5, "Call 555-1234 today"}});
  h.cursorRow = 1;
  h.Look();
  h.Press("esc");
  pc::String255 number;
  h.Run([&](Context& ctx) { ScanScreen(ctx, number); });
  ASSERT_EQ(h.looks().size(), 1u);
  ExpectWindow(h.look(0), h.before(), {2, 17, 78, 19}, kHelp);
}

// The cursor-row offer leaves the windows where the previous scan put them.
TEST(ScanScreenPlacementTest, CursorRowOfferKeepsThePreviousPlacement) {
  PopupHarness h;
  h.screen = ScreenWith({{5, "Call 555-1234 today"}});
  h.cursorRow = 5;
  h.popupState = [](PopupState& p) { p.windowsLow = 0; };
  h.Look();
  h.Press("esc");
  pc::String255 number;
  h.Run([&](Context& ctx) { ScanScreen(ctx, number); });
  ASSERT_EQ(h.looks().size(), 1u);
  Offer o = ReadOffer(h.look(0));
  EXPECT_EQ(o.number, "555-1234");
  EXPECT_FALSE(o.low);
}

}  // namespace
}  // namespace ringpick::testing
