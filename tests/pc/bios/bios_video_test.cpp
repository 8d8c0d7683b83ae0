#include <gtest/gtest.h>

#include "bios_fixture.h"

namespace pc {
namespace {

struct ScreenCase {
  const char* name;
  int rows;
  bool mono;
  uint8_t mode;
  uint16_t segment;
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class BiosPowerOnScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(BiosPowerOnScreenTest, ConfigChoosesTheFirstScreen) {
  const ScreenCase& c = GetParam();
  MachineConfig config;
  config.rows = c.rows;
  config.mono = c.mono;
  BiosFixture f(config);

  EXPECT_EQ(f.data().videoMode, c.mode);
  EXPECT_EQ(f.data().columns, 80);
  EXPECT_EQ(f.data().rowsMinusOne, c.rows - 1);
  ScreenSnapshot s = f.video().Snapshot();
  EXPECT_EQ(s.rows, c.rows);
  EXPECT_EQ(s.colour, !c.mono);
  EXPECT_EQ(f.video().TextSegment(), c.segment);
  ASSERT_EQ(s.cells.size(), static_cast<size_t>(80 * c.rows));
  EXPECT_EQ(s.cells.back(), 0x0720);
  f.Int(0x10, 0x0F00);
  EXPECT_EQ(f.cpu().r.AL(), c.mode);
  EXPECT_EQ(f.cpu().r.AH(), 80);
}

INSTANTIATE_TEST_SUITE_P(Screens, BiosPowerOnScreenTest,
                         ::testing::Values(ScreenCase{"Colour25", 25, false, 0x03, 0xB800},
                                           ScreenCase{"Colour43", 43, false, 0x03, 0xB800},
                                           ScreenCase{"Colour50", 50, false, 0x03, 0xB800},
                                           ScreenCase{"Mono25", 25, true, 0x07, 0xB000},
                                           ScreenCase{"Mono43", 43, true, 0x07, 0xB000}),
                         [](const auto& info) { return std::string(info.param.name); });

class BiosVideoTest : public ::testing::Test, public BiosFixture {
 protected:
  void SetCursor(int row, int column) {
    cpu().r.bx = 0;
    cpu().r.dx = static_cast<uint16_t>(row << 8 | column);
    Int(0x10, 0x0200);
  }
  void Teletype(std::string_view text) {
    for (char ch : text) Int(0x10, static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(ch)));
  }
  uint16_t Cell(int row, int column) {
    return m.memory().Read16((Linear{0xB800} << 4) + static_cast<Linear>(row * 80 + column) * 2);
  }
};

struct RowsCase {
  const char* name;
  uint16_t linesCall;  // AX of the scan-line selection (BL = 30h)
  int rows;
  friend void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }
};

class BiosRowsTest : public BiosVideoTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(BiosRowsTest, EightByEightFontGivesRowsFromTheScanLines) {
  cpu().r.bx = 0x0030;
  Int(0x10, GetParam().linesCall);
  Int(0x10, 0x0003);
  EXPECT_EQ(data().rowsMinusOne, 24);
  cpu().r.bx = 0;
  Int(0x10, 0x1112);
  EXPECT_EQ(data().rowsMinusOne, GetParam().rows - 1);
  EXPECT_EQ(video().Snapshot().rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Lines, BiosRowsTest,
                         ::testing::Values(RowsCase{"Lines350", 0x1201, 43},
                                           RowsCase{"Lines400", 0x1202, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosVideoTest, CursorPositionAndShapeReachTheAdapter) {
  SetCursor(4, 9);
  cpu().r.cx = 0x0607;
  Int(0x10, 0x0100);

  ScreenSnapshot s = video().Snapshot();
  EXPECT_EQ(s.cursorRow, 5);
  EXPECT_EQ(s.cursorColumn, 10);
  EXPECT_TRUE(s.cursorVisible);
  cpu().r.bx = 0;
  Int(0x10, 0x0300);
  EXPECT_EQ(cpu().r.dx, 0x0409);
  EXPECT_EQ(cpu().r.cx, 0x0607);

  cpu().r.cx = 0x2000;
  Int(0x10, 0x0100);
  EXPECT_FALSE(video().Snapshot().cursorVisible);
}

TEST_F(BiosVideoTest, WriteAndReadCharacterAndAttributeAtTheCursor) {
  SetCursor(2, 3);
  cpu().r.bx = 0x001E;
  cpu().r.cx = 3;
  Int(0x10, 0x0941);
  EXPECT_EQ(Cell(2, 3), 0x1E41);
  EXPECT_EQ(Cell(2, 5), 0x1E41);
  EXPECT_EQ(Cell(2, 6), 0x0720);
  cpu().r.bx = 0;
  EXPECT_EQ(Int(0x10, 0x0800), 0x1E41);
  EXPECT_EQ(data().cursorPos[0], 0x0203) << "writing does not move the cursor";
}

TEST_F(BiosVideoTest, TeletypeWritesMovesAndScrollsAtTheBottom) {
  SetCursor(24, 78);
  Teletype("AB");
  EXPECT_EQ(Cell(23, 78), 0x0741) << "the last row scrolled up";
  EXPECT_EQ(Cell(23, 79), 0x0742);
  EXPECT_EQ(data().cursorPos[0], 0x1800);
  Teletype("x\r\n");
  EXPECT_EQ(Cell(23, 0), 0x0778);
  EXPECT_EQ(data().cursorPos[0], 0x1800);
  Teletype("\b");
  EXPECT_EQ(data().cursorPos[0], 0x1800);
}

TEST_F(BiosVideoTest, BellSoundsTheSpeaker) {
  Teletype("\a");
  EXPECT_EQ(m.log().Events(), (std::vector<std::string>{"tone 896", "tone off"}));
}

TEST_F(BiosVideoTest, GraphicsMode13IsNotText) {
  Int(0x10, 0x0013);
  cpu().r.cx = 10;
  cpu().r.dx = 2;
  Int(0x10, 0x0C05);
  EXPECT_EQ(m.memory().Read8((Linear{0xA000} << 4) + 2 * 320 + 10), 5);
  ScreenSnapshot s = video().Snapshot();
  EXPECT_FALSE(s.textMode);
  EXPECT_EQ(s.mode, 0x13);
  Int(0x10, 0x0F00);
  EXPECT_EQ(cpu().r.AL(), 0x13);
  Int(0x10, 0x0003);
  EXPECT_TRUE(video().Snapshot().textMode);
}

// What a program asks of the adapter, on the colour 80x25 screen of power-on.
// CX and DX go in as 1111h and 2222h, so a function that must leave them
// alone shows it.
struct QueryCase {
  const char* name;
  uint16_t ax, bx;
  uint16_t wantAx, wantBx, wantCx, wantDx;
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
};

class BiosVideoQueryTest : public BiosVideoTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(BiosVideoQueryTest, AnswersAsAVgaBiosDoes) {
  const QueryCase& c = GetParam();
  cpu().r.bx = c.bx;
  cpu().r.cx = 0x1111;
  cpu().r.dx = 0x2222;
  Int(0x10, c.ax);
  EXPECT_EQ(cpu().r.ax, c.wantAx);
  EXPECT_EQ(cpu().r.bx, c.wantBx);
  EXPECT_EQ(cpu().r.cx, c.wantCx);
  EXPECT_EQ(cpu().r.dx, c.wantDx);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, BiosVideoQueryTest,
    ::testing::Values(
        QueryCase{"LightPenNeverTriggered", 0x0400, 0, 0x0000, 0, 0x1111, 0x2222},
        QueryCase{"ModeColumnsAndPage", 0x0F00, 0x1234, 0x5003, 0x0034, 0x1111, 0x2222},
        QueryCase{"PixelOutsideGraphicsReadsNothing", 0x0D00, 0, 0x0D00, 0, 0x1111, 0x2222},
        QueryCase{"FontInformation", 0x1130, 0, 0x1130, 0, 16, 0x2218},
        QueryCase{"EgaInformation", 0x1200, 0x0010, 0x1200, 0x0003, 0x0009, 0x2222},
        QueryCase{"DisplayCombination", 0x1A00, 0xFFFF, 0x1A1A, 0x0008, 0x1111, 0x2222},
        QueryCase{"UnservedFunctionChangesNothing", 0x2000, 0x1234, 0x2000, 0x1234, 0x1111, 0x2222},
        QueryCase{"BeyondTheTableChangesNothing", 0xFE00, 0x1234, 0xFE00, 0x1234, 0x1111, 0x2222}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosVideoTest, SelectingAPageMovesTheDisplayStartAndBack) {
  Int(0x10, 0x0501);
  EXPECT_EQ(data().activePage, 1);
  EXPECT_EQ(data().pageStart, data().pageSize);
  Int(0x10, 0x0F00);
  EXPECT_EQ(cpu().r.BH(), 1);
  Int(0x10, 0x0500);
  EXPECT_EQ(data().pageStart, 0);
}

TEST_F(BiosVideoTest, ScrollWindowUpBlanksWithTheAttribute) {
  SetCursor(1, 0);
  cpu().r.bx = 0x0007;
  cpu().r.cx = 1;
  Int(0x10, 0x0958);
  cpu().r.bx = 0x1F00;
  cpu().r.cx = 0x0000;
  cpu().r.dx = 0x0204;
  Int(0x10, 0x0601);
  EXPECT_EQ(Cell(0, 0), 0x0758);
  EXPECT_EQ(Cell(2, 0), 0x1F20);
  EXPECT_EQ(Cell(2, 5), 0x0720) << "outside the window";
}

// A script's `until` looks at the screen only when this count moved, so
// every way the picture changes must move it, and nothing else may.
TEST_F(BiosVideoTest, TheShownChangeCountMovesWithWhatTheScreenShows) {
  Video& v = video();
  const uint64_t start = v.ShownChanges();
  EXPECT_EQ(v.ShownChanges(), start);  // nothing changed

  m.memory().Write8((Linear{0xB800} << 4) + 2 * (24 * 80 + 79), 'x');  // the last cell
  const uint64_t written = v.ShownChanges();
  EXPECT_NE(written, start);
  m.memory().Write8((Linear{0xB800} << 4) + 2 * 80 * 25, 'y');  // past the screen
  EXPECT_EQ(v.ShownChanges(), written);

  SetCursor(3, 4);
  const uint64_t moved = v.ShownChanges();
  EXPECT_NE(moved, written);
  Int(0x10, 0x0013);  // mode 13h: pixels from now on
  const uint64_t graphics = v.ShownChanges();
  EXPECT_NE(graphics, moved);
  m.memory().Write8((Linear{0xA000} << 4) + 320 * 199 + 319, 0x0F);
  EXPECT_NE(v.ShownChanges(), graphics);
}

TEST_F(BiosVideoTest, ScrollWindowDownMovesRowsDownAndBlanksTheTop) {
  SetCursor(0, 1);
  cpu().r.bx = 0x0007;
  cpu().r.cx = 1;
  Int(0x10, 0x0959);
  cpu().r.bx = 0x3000;
  cpu().r.cx = 0x0000;
  cpu().r.dx = 0x0304;
  Int(0x10, 0x0702);
  EXPECT_EQ(Cell(2, 1), 0x0759);
  EXPECT_EQ(Cell(0, 1), 0x3020);
  EXPECT_EQ(Cell(1, 4), 0x3020);
}

TEST_F(BiosVideoTest, BorderColourAndPaletteAreKeptInTheDataArea) {
  cpu().r.bx = 0x0011;
  Int(0x10, 0x0B00);
  EXPECT_EQ(data().palette & 0x1F, 0x11);
  cpu().r.bx = 0x0101;
  Int(0x10, 0x0B00);
  EXPECT_EQ(data().palette, 0x31);
  Int(0x10, 0x0400);
  EXPECT_EQ(cpu().r.AH(), 0) << "no light pen";
}

struct WriteStringCase {
  const char* name;
  uint8_t al;
  uint16_t cursorAfter;
  uint16_t firstCell, secondCell;
};

class BiosWriteStringTest : public BiosVideoTest,
                            public ::testing::WithParamInterface<WriteStringCase> {};

// Function 13h: bit 0 of AL moves the cursor, bit 1 takes attributes from
// the string; control characters act as in teletype.
TEST_P(BiosWriteStringTest, WritesAtTheGivenPlace) {
  const WriteStringCase& c = GetParam();
  SetCursor(0, 0);
  bool attributes = c.al & 0x02;
  const uint8_t text[] = {'H', 0x1E, 'i', 0x4F, '\r', 0x07, '\n', 0x07};
  Linear at = Linear{0x2000} << 4;
  m.memory().CopyIn(at, std::span(text, attributes ? 8 : 0));
  const uint8_t plain[] = {'H', 'i', '\r', '\n'};
  if (!attributes) m.memory().CopyIn(at, std::span(plain, 4));
  cpu().r.es = 0x2000;
  cpu().r.bp = 0;
  cpu().r.cx = 4;
  cpu().r.bx = 0x0070;
  cpu().r.dx = 0x050A;
  Int(0x10, static_cast<uint16_t>(0x1300 | c.al));
  EXPECT_EQ(Cell(5, 10), c.firstCell);
  EXPECT_EQ(Cell(5, 11), c.secondCell);
  EXPECT_EQ(data().cursorPos[0], c.cursorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BiosWriteStringTest,
    ::testing::Values(WriteStringCase{"OneAttributeCursorStays", 0x00, 0x0000, 0x7048, 0x7069},
                      WriteStringCase{"OneAttributeCursorMoves", 0x01, 0x0600, 0x7048, 0x7069},
                      WriteStringCase{"OwnAttributesCursorStays", 0x02, 0x0000, 0x1E48, 0x4F69},
                      WriteStringCase{"OwnAttributesCursorMoves", 0x03, 0x0600, 0x1E48, 0x4F69}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
