#include "console/terminal_view.h"

#include <gtest/gtest.h>

namespace pc::console {
namespace {

struct ViewCase {
  const char* name;
  int termColumns, termLines;
  int cursorRow, cursorColumn;
  int previousFirstRow;
  // Expected:
  int firstRow, rows, firstColumn, columns, statusLine;
  const char* note;
};

class TerminalViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(TerminalViews, ShowThePartAroundTheCursorAndSaySoWhenCut) {
  const ViewCase& c = GetParam();
  TextScreen screen;  // 80x25
  screen.cursorRow = c.cursorRow;
  screen.cursorColumn = c.cursorColumn;
  TerminalView previous;
  previous.firstRow = c.previousFirstRow;

  const TerminalView view = ViewFor(c.termColumns, c.termLines, screen, previous);

  EXPECT_EQ(view.firstRow, c.firstRow);
  EXPECT_EQ(view.rows, c.rows);
  EXPECT_EQ(view.firstColumn, c.firstColumn);
  EXPECT_EQ(view.columns, c.columns);
  EXPECT_EQ(view.statusLine, c.statusLine);
  EXPECT_EQ(view.note, c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalViews,
    ::testing::Values(ViewCase{"FitsWithTheStatusBelow", 80, 26, 25, 1, 1, 1, 25, 1, 80, 25, ""},
                      ViewCase{"LargerTerminalKeepsTheStatusUnderTheScreen", 120, 40, 3, 1, 1, 1,
                               25, 1, 80, 25, ""},
                      ViewCase{"NarrowSaysSoOnTheStatusLine", 60, 30, 1, 1, 1, 1, 25, 1, 60, 25,
                               " too small for 80x26: cols 1-60 "},
                      ViewCase{"NarrowFollowsTheCursorsColumn", 60, 30, 1, 75, 1, 1, 25, 16, 60, 25,
                               " too small for 80x26: cols 16-75 "},
                      ViewCase{"ShortWithThePromptAtTheBottomShowsIt", 80, 20, 25, 5, 1, 7, 19, 1,
                               80, 19, " too small for 80x26: rows 7-25 "},
                      ViewCase{"ShortWithTheCursorAtTheTopShowsTheTop", 80, 20, 2, 5, 1, 1, 19, 1,
                               80, 19, " too small for 80x26: rows 1-19 "},
                      ViewCase{"ShortStaysWhereItWasWhileTheCursorShows", 80, 20, 12, 5, 4, 4, 19,
                               1, 80, 19, " too small for 80x26: rows 4-22 "},
                      ViewCase{"ShortMovesUpToACursorAboveIt", 80, 20, 2, 5, 7, 2, 19, 1, 80, 19,
                               " too small for 80x26: rows 2-20 "},
                      ViewCase{"ExactlyTheScreenLeavesNoLineForTheStatus", 80, 25, 25, 1, 1, 2, 24,
                               1, 80, 24, " too small for 80x26: rows 2-25 "},
                      ViewCase{"SmallBothWays", 40, 10, 25, 50, 1, 17, 9, 11, 40, 9,
                               " too small for 80x26: rows 17-25, cols 11-50 "},
                      ViewCase{"OneLineIsOnlyTheStatus", 80, 1, 25, 1, 1, 1, 0, 1, 80, 0,
                               " too small for 80x26: no rows "},
                      ViewCase{"NoTerminalAtAll", 0, 0, 1, 1, 1, 1, 0, 1, 0, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalView, AHiddenCursorLeavesTheViewWhereItWas) {
  TextScreen screen;
  screen.cursorRow = 25;
  screen.cursorVisible = false;
  TerminalView previous;
  previous.firstRow = 3;
  EXPECT_EQ(ViewFor(80, 20, screen, previous).firstRow, 3);
}

TEST(TerminalView, TheNoteLeadsTheStatusLineAndKeepsHowToLeave) {
  TextScreen screen;
  const TerminalView view = ViewFor(70, 30, screen, {});
  EXPECT_EQ(StatusText(view, " ringpick-pc ", 70, "q"),
            " too small for 80x26: cols 1-70 | ringpick-pc ");
  EXPECT_EQ(StatusText(view, " ringpick-pc   Ctrl+] q: leave   Ctrl+]: more keys ", 70,
                       "Ctrl+] q: leave"),
            " too small for 80x26: cols 1-70 | Ctrl+] q: leave");
  EXPECT_EQ(StatusText(ViewFor(80, 26, screen, {}), " ringpick-pc ", 80, "q"), " ringpick-pc ");
}

struct NarrowCase {
  const char* name;
  int columns;
  int lines;
  const char* status;
};

class NarrowStatus : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowStatus, KeepsHowToLeaveWhole) {
  TextScreen screen;
  const TerminalView view = ViewFor(GetParam().columns, GetParam().lines, screen, {});
  const std::string line = StatusText(view, " ringpick-pc   Ctrl+] q: leave   Ctrl+]: more keys ",
                                      GetParam().columns, " Ctrl+] q: leave ");
  EXPECT_EQ(line, GetParam().status);
  EXPECT_LE(static_cast<int>(line.size()), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, NarrowStatus,
    ::testing::Values(NarrowCase{"SixtyColumns", 60, 24,
                                 " rows 1-23, cols 1-60 | Ctrl+] q: leave "},
                      NarrowCase{"SixtyColumnsTall", 60, 30,
                                 " too small for 80x26: cols 1-60 | Ctrl+] q: leave "},
                      NarrowCase{"ThirtyColumns", 30, 24, " Ctrl+] q: leave "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalView, TheGraphicsNoteSaysHowToLeave) {
  const auto note = GraphicsNote(0x13);
  ASSERT_GE(note.size(), 2u);
  EXPECT_EQ(note[0], "[graphics mode 13h: not shown in the terminal]");
  std::string rest;
  for (size_t i = 1; i < note.size(); ++i) rest += note[i];
  EXPECT_NE(rest.find("any key"), std::string::npos);
  EXPECT_NE(rest.find("Ctrl+] q"), std::string::npos);
}

}  // namespace
}  // namespace pc::console
