// Checks on framed windows in a screen shot, shared by the pop-up tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "popup/popup_fixture.h"

namespace ringpick::testing {

// Default attributes (colour): frame 1Eh, window 1Fh, help 4Eh, field 71h,
// shadow 08h, and the application's 07h.
inline constexpr uint8_t kFrame = 0x1E;
inline constexpr uint8_t kWindow = 0x1F;
inline constexpr uint8_t kHelp = 0x4E;
inline constexpr uint8_t kField = 0x71;
inline constexpr uint8_t kShadow = 0x08;
inline constexpr uint8_t kApp = 0x07;

struct Box {
  int left;
  int top;
  int right;
  int bottom;
};

// A framed window with its drop shadow, and nothing else touched around it.
inline void ExpectWindow(const ScreenShot& s, const ScreenShot& before, Box b,
                         uint8_t interiorAttr) {
  SCOPED_TRACE(::testing::Message() << "window " << b.left << "," << b.top << " to " << b.right
                                    << "," << b.bottom << "\n"
                                    << s.Dump());
  EXPECT_EQ(s.Char(b.top, b.left), 0xD5);
  EXPECT_EQ(s.Char(b.top, b.right), 0xB8);
  EXPECT_EQ(s.Char(b.bottom, b.left), 0xD4);
  EXPECT_EQ(s.Char(b.bottom, b.right), 0xBE);
  for (int r = b.top + 1; r < b.bottom; ++r) {
    EXPECT_EQ(s.Char(r, b.left), 0xB3) << "row " << r;
    EXPECT_EQ(s.Char(r, b.right), 0xB3) << "row " << r;
    EXPECT_EQ(s.Attr(r, b.left), kFrame) << "row " << r;
    EXPECT_EQ(s.Attr(r, b.left + 1), interiorAttr) << "row " << r;
    EXPECT_EQ(s.Attr(r, b.right - 1), interiorAttr) << "row " << r;
  }
  EXPECT_EQ(s.Attr(b.top, b.left), kFrame);
  EXPECT_EQ(s.Attr(b.bottom, b.right), kFrame);
  // Outside the frame: the columns just left of it and the rows just above
  // keep the application's cells.
  if (b.left > 1) {
    EXPECT_EQ(s.Attr(b.top, b.left - 1), before.Attr(b.top, b.left - 1));
    EXPECT_EQ(s.Attr(b.bottom + 1, b.left - 1), before.Attr(b.bottom + 1, b.left - 1));
  }
  if (b.top > 1) {
    EXPECT_EQ(s.Row(b.top - 1), before.Row(b.top - 1));
  }
  // The shadow: two columns right of the lower two rows, and the row below
  // from two columns in; characters kept.
  for (int r : {b.bottom - 1, b.bottom}) {
    for (int c : {b.right + 1, b.right + 2}) {
      EXPECT_EQ(s.Attr(r, c), kShadow) << "shadow at " << r << "," << c;
      EXPECT_EQ(s.Char(r, c), before.Char(r, c)) << "shadow at " << r << "," << c;
    }
  }
  for (int c = b.left + 2; c <= b.right + 2; ++c) {
    EXPECT_EQ(s.Attr(b.bottom + 1, c), kShadow) << "shadow at " << b.bottom + 1 << "," << c;
    EXPECT_EQ(s.Char(b.bottom + 1, c), before.Char(b.bottom + 1, c));
  }
  EXPECT_EQ(s.Attr(b.bottom + 1, b.left + 1), before.Attr(b.bottom + 1, b.left + 1));
  EXPECT_EQ(s.Attr(b.top, b.right + 1), before.Attr(b.top, b.right + 1));
}

// The cells from `column` for `count` carry `attr`, and the cells on either
// side do not.
inline void ExpectFieldAt(const ScreenShot& s, int row, int column, int count, uint8_t attr) {
  SCOPED_TRACE(::testing::Message() << "field on row " << row << "\n" << s.Dump());
  for (int c = column; c < column + count; ++c) EXPECT_EQ(s.Attr(row, c), attr) << "column " << c;
  EXPECT_NE(s.Attr(row, column - 1), attr) << "column " << column - 1;
  EXPECT_NE(s.Attr(row, column + count), attr) << "column " << column + count;
}

// Every row of the application: lines of a known pattern, so a window
// that is not removed cleanly shows.
inline std::vector<std::string> PatternScreen(int rows = 25) {
  std::vector<std::string> out;
  for (int r = 1; r <= rows; ++r) {
    std::string line;
    while (line.size() < 80) line += "row " + std::to_string(r) + " text. ";
    line.resize(80);
    out.push_back(line);
  }
  return out;
}

}  // namespace ringpick::testing
