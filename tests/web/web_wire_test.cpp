// What the server sends the page: a text screen as its changed rows of
// cells and its cursor, a graphics screen as pixels, the tables the page
// draws the cells with.
#include "console/web/web_wire.h"

#include <gtest/gtest.h>

#include "console/web/vga_font.h"

namespace pc::console::web {
namespace {

// A blank screen: in each cell the low byte 20h is a space and the high byte 07h its attribute.
// The fields not set here keep their defaults.
CellScreen Screen(int rows = 25) {
  CellScreen s;
  s.columns = 80;
  s.rows = rows;
  s.cells.assign(static_cast<size_t>(80 * rows), 0x0720);
  return s;
}

// Low byte first: 42h 8Fh reads as 8F42h. Nothing checks that `at + 1` lies inside the message.
int U16(const std::vector<uint8_t>& m, size_t at) {
  return m[at] | m[at + 1] << 8;
}

// The header of a cells message, as the page reads it.
struct Cells {
  // Byte 0, the message kind, is left to the tests. The last field ends at byte 16, so cell data
  // starts at offset 17, and a shorter message must not be passed in.
  int columns, rows, cellHeight, flags, cursorRow, cursorColumn, top, bottom, first, count;
  explicit Cells(const std::vector<uint8_t>& m)
      : columns(U16(m, 1)),
        rows(U16(m, 3)),
        cellHeight(m[5]),
        flags(m[6]),
        cursorRow(U16(m, 7)),
        cursorColumn(U16(m, 9)),
        top(m[11]),
        bottom(m[12]),
        first(U16(m, 13)),
        count(U16(m, 15)) {}
};

TEST(WebWire, AnUnchangedTextScreenSendsNothing) {
  EXPECT_EQ(PictureMessage(Screen(), Screen()), std::nullopt);
}

TEST(WebWire, SendsOnlyTheRowsThatChanged) {
  CellScreen now = Screen();
  now.cells[80 * 3 + 5] = 0x8F42;
  now.cells[80 * 7] = 0x1E41;
  auto m = PictureMessage(Screen(), now);
  ASSERT_TRUE(m);
  ASSERT_EQ((*m)[0], static_cast<uint8_t>(WireKind::Cells));
  Cells c(*m);
  EXPECT_EQ(c.first, 3);
  // One run spans the first to the last changed row, so the untouched rows 4 to 6 travel too: 7 -
  // 3 + 1 = 5.
  EXPECT_EQ(c.count, 5);
  ASSERT_EQ(m->size(), 17u + 5 * 80 * 2);
  EXPECT_EQ(U16(*m, 17 + 5 * 2), 0x8F42);
  // Row 7 is the fifth row sent and a row takes 80 * 2 = 160 bytes, so it starts at 17 + 640 =
  // 657.
  EXPECT_EQ(U16(*m, 17 + 4 * 160), 0x1E41);
}

TEST(WebWire, ACursorThatMovedComesWithoutRows) {
  CellScreen sent = Screen(), now = Screen();
  sent.cursorShown = now.cursorShown = true;
  now.cursorRow = 24;
  now.cursorColumn = 79;
  now.cursorTop = 12;
  now.cursorBottom = 13;
  auto m = PictureMessage(sent, now);
  ASSERT_TRUE(m);
  Cells c(*m);
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(m->size(), 17u);
  // Bit 0 stands for a colour screen, bit 1 for a visible cursor.
  EXPECT_EQ(c.flags, 1 | 2);
  EXPECT_EQ(std::tuple(c.cursorRow, c.cursorColumn, c.top, c.bottom), std::tuple(24, 79, 12, 13));
}

TEST(WebWire, ANewSizeOrAdapterSendsTheWholeScreen) {
  CellScreen fifty = Screen(50);
  fifty.cellHeight = 8;
  // This one keeps the 80 by 25 size, so colour and cell height are what must force the full send.
  CellScreen mono = Screen();
  mono.colour = false;
  mono.cellHeight = 14;
  for (const auto& [sent, now] : {std::pair{Screen(), fifty}, std::pair{Screen(), mono}}) {
    auto m = PictureMessage(sent, now);
    ASSERT_TRUE(m);
    Cells c(*m);
    EXPECT_EQ(std::tuple(c.rows, c.cellHeight, c.first, c.count),
              std::tuple(now.rows, now.cellHeight, 0, now.rows));
    EXPECT_EQ(c.flags & 1, now.colour ? 1 : 0);
  }
}

TEST(WebWire, GraphicsGoAsPixelsAndTextAfterThemAsCells) {
  Frame graphics;
  graphics.width = 320;
  graphics.height = 200;
  graphics.pixels.assign(320 * 200, 0);
  auto pixels = PictureMessage(Screen(), graphics);
  ASSERT_TRUE(pixels);
  EXPECT_EQ((*pixels)[0], static_cast<uint8_t>(WireKind::Pixels));
  EXPECT_EQ(pixels->size(), 13u + 320 * 200);
  auto cells = PictureMessage(graphics, Screen());
  ASSERT_TRUE(cells);
  EXPECT_EQ((*cells)[0], static_cast<uint8_t>(WireKind::Cells));
  // After graphics there are no earlier cells to compare with, so even a blank screen comes with
  // all its rows.
  EXPECT_EQ(Cells(*cells).count, 25);
}

// The page draws with these tables only: they must be the renderer's.
TEST(WebWire, TablesHoldTheRenderersFontsAndLooks) {
  const auto m = TablesMessage(0x12345678);
  ASSERT_EQ(m.size(), 1u + 4 + 256 * (16 + 14 + 8) + 2 * 512 + 512);
  EXPECT_EQ(U16(m, 1) | U16(m, 3) << 16, 0x12345678);
  size_t at = 5;
  for (int height : {16, 14, 8}) {
    for (int code : {0x41, 0xCD, 0x1E}) {
      auto rows = GlyphRows(height, static_cast<uint8_t>(code));
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), m.begin() + at + code * height))
          << height << " " << code;
    }
    // A font is 256 glyphs of `height` bytes: the three start at 5, 4101 and 7685, and the looks
    // at 9733.
    at += 256 * static_cast<size_t>(height);
  }
  for (bool colour : {true, false}) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      const CellLook look = LookOf(static_cast<uint8_t>(attribute), colour);
      // Colour looks fill the first 512 bytes and monochrome ones the next 512, two bytes an
      // attribute.
      const size_t i = at + (colour ? 0 : 512) + attribute * 2;
      EXPECT_EQ(m[i] & 15, look.foreground) << attribute;
      EXPECT_EQ(m[i] >> 4, look.background) << attribute;
      EXPECT_EQ(m[i + 1], (look.underline ? 1 : 0) | (look.blink ? 2 : 0)) << attribute;
    }
  }
  // The characters as the screen's text shows them.
  const size_t text = at + 1024;
  EXPECT_EQ(U16(m, text + 0x00 * 2), ' ');
  EXPECT_EQ(U16(m, text + 0x41 * 2), 'A');
  EXPECT_EQ(U16(m, text + 0xCD * 2), 0x2550);  // ═
  EXPECT_EQ(U16(m, text + 0x1E * 2), 0x25B2);  // ▲
}

TEST(WebWire, ACursorOffTheScreenIsNotShown) {
  ScreenSnapshot s{};
  s.columns = 80;
  s.rows = 25;
  s.textMode = s.colour = s.cursorVisible = true;
  s.cursorStart = 6;
  s.cursorEnd = 7;
  s.cells.assign(80 * 25, 0x0720);
  // The snapshot counts cursor rows from 1: 26 is just below a 25-row screen, while 25 is its last
  // row and becomes 24.
  s.cursorRow = 26;
  s.cursorColumn = 1;
  EXPECT_FALSE(std::get<CellScreen>(PictureOf(s)).cursorShown);
  s.cursorRow = 25;
  const auto shown = std::get<CellScreen>(PictureOf(s));
  EXPECT_TRUE(shown.cursorShown);
  EXPECT_EQ(std::tuple(shown.cursorRow, shown.cursorTop, shown.cursorBottom),
            std::tuple(24, 12, 15));
}

}  // namespace
}  // namespace pc::console::web
