#include "screen/screen_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios/bios_fixture.h"

namespace ringpick {
namespace {

// A program's data segment with its ScreenState, on a machine with the BIOS.
class ScreenTest : public ::testing::Test, public pc::BiosFixture {
 protected:
  static constexpr uint16_t kPsp = 0x1000;
  static constexpr uint16_t kData = 0x1100;
  static constexpr uint16_t kDataBytes = 0x2000;
  static constexpr uint16_t kStateOffset = 0x1000;
  static constexpr pc::FarPtr kBuffer = pc::MakeFar(0x3000, 0);

  explicit ScreenTest(pc::MachineConfig config = {})
      : BiosFixture(std::move(config)),
        runtime(m, kPsp, kData, kDataBytes),
        screen(runtime, runtime.DataAt(kStateOffset)) {
    screen.Init();
  }

  uint16_t Cell(int row, int column) {
    return m.memory().Read16((pc::Linear{0xB800} << 4) +
                             static_cast<pc::Linear>((row - 1) * 80 + column - 1) * 2);
  }
  char Char(int row, int column) { return static_cast<char>(Cell(row, column) & 0xFF); }
  uint8_t Attr(int row, int column) { return static_cast<uint8_t>(Cell(row, column) >> 8); }
  std::string Row(int row, int column, int count) {
    return screen.ReadRowChars(count, row, column).Str();
  }
  void Type(std::string_view text) {
    for (char c : text) {
      auto k = pc::KeyForChar(c);
      ASSERT_TRUE(k) << c;
      Feed(pc::KeyStrokeScanCodes(k->first, k->second ? pc::kModLeftShift : pc::kModNone));
    }
  }
  std::vector<pc::Micros> ToneTimes() {
    std::vector<pc::Micros> out;
    for (const std::string& line : m.log().Lines()) {
      size_t dot = line.find('.');
      out.push_back(std::stoull(line.substr(0, dot)) * 1000 + std::stoull(line.substr(dot + 1, 3)));
    }
    return out;
  }

  pc::Runtime runtime;
  ScreenServices screen;
};

TEST_F(ScreenTest, ScreenFactsComeFromTheBios) {
  EXPECT_EQ(screen.Width(), 80);
  EXPECT_EQ(screen.Height(), 25);
  EXPECT_TRUE(screen.IsTextMode());
  EXPECT_TRUE(screen.IsColour());
  EXPECT_EQ(screen.PickAttr(0x1F, 0x70), 0x1F);

  Int(0x10, 0x0013);
  screen.RefreshScreenInfo();
  EXPECT_FALSE(screen.IsTextMode());
}

class MonoScreenTest : public ScreenTest {
 protected:
  static pc::MachineConfig Mono() {
    pc::MachineConfig c;
    c.mono = true;
    c.rows = 43;
    return c;
  }
  MonoScreenTest() : ScreenTest(Mono()) {}
};

TEST_F(MonoScreenTest, MonoScreenPicksTheMonoAttributeAndWritesAtB000) {
  EXPECT_FALSE(screen.IsColour());
  EXPECT_EQ(screen.Height(), 43);
  EXPECT_EQ(screen.PickAttr(0x1F, 0x70), 0x70);
  screen.PutText("Hi", 43, 1, 0x70);
  EXPECT_EQ(m.memory().Read16((pc::Linear{0xB000} << 4) + 42 * 160), 0x7048);
}

struct BoxCase {
  const char* name;
  int left, right;
  const char* header;
  int headerColumn;
  const char* shownHeader;
  friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class DrawBoxTest : public ScreenTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(DrawBoxTest, FrameCornersAndHeaderPlacement) {
  const BoxCase& c = GetParam();
  screen.FillRect(1, 1, 80, 25, '.', 0x07);

  screen.DrawBox(c.left, 6, c.right, 10, 0x1E, 0x1F, c.header);

  EXPECT_EQ(Char(6, c.left), '\xD5');
  EXPECT_EQ(Char(6, c.right), '\xB8');
  EXPECT_EQ(Char(10, c.left), '\xD4');
  EXPECT_EQ(Char(10, c.right), '\xBE');
  EXPECT_EQ(Char(8, c.left), '\xB3');
  EXPECT_EQ(Char(8, c.right), '\xB3');
  EXPECT_EQ(Char(10, c.left + 1), '\xCD');
  EXPECT_EQ(Attr(8, c.left), 0x1E);
  EXPECT_EQ(Char(8, c.left + 1), '.') << "the interior is kept";
  EXPECT_EQ(Attr(8, c.left + 1), 0x07);
  std::string shown = c.shownHeader;
  EXPECT_EQ(Row(6, c.headerColumn, static_cast<int>(shown.size())), shown);
  EXPECT_EQ(Attr(6, c.headerColumn), 0x1F);
  if (c.headerColumn - 1 > c.left) {
    EXPECT_EQ(Char(6, c.headerColumn - 1), '\xCD');
    EXPECT_EQ(Attr(6, c.headerColumn - 1), 0x1E);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DrawBoxTest,
    ::testing::Values(
        // Inner width 71, header 14: (71 - 14) div 2 + 1 = 29 columns right of column 4.
        BoxCase{"HelpWindow", 4, 76, " RingPick Help ", 33, " RingPick Help "},
        // Inner width 5: the header is cut to " Ring" and starts 1 column right.
        BoxCase{"HeaderCutToTheInnerWidth", 37, 43, " RingPick ", 38, " Ring"},
        // Inner width 10, header 10: straight after the corner.
        BoxCase{"HeaderFillsTheTop", 20, 31, " RingPick ", 21, " RingPick "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, SaveRectRestoreRectRoundTrip) {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      screen.FillRect(col, row, col, row, static_cast<char>('A' + (row + col) % 26),
                      static_cast<uint8_t>(row * 3 + col));
  std::vector<uint16_t> before;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) before.push_back(Cell(row, col));

  screen.SaveRect(10, 5, 30, 12, kBuffer);
  EXPECT_EQ(m.memory().Read16(kBuffer.ToLinear()), Cell(5, 10)) << "character, then attribute";
  screen.FillRect(1, 1, 80, 25, ' ', 0x70);
  screen.DrawBox(10, 5, 30, 12, 0x1F, 0x1F, "x");
  screen.RestoreRect(10, 5, 30, 12, kBuffer);

  for (int row = 5; row <= 12; ++row)
    for (int col = 10; col <= 30; ++col)
      ASSERT_EQ(Cell(row, col), before[static_cast<size_t>((row - 1) * 80 + col - 1)])
          << row << "," << col;
  EXPECT_EQ(Cell(4, 10), 0x7020) << "outside the rectangle";
}

TEST_F(ScreenTest, TextStaysOnItsRowAndKeepsTheCursor) {
  screen.MoveCursor(5, 3);
  screen.PutText("Hello", 2, 78, 0x1F);
  EXPECT_EQ(Row(2, 78, 3), "Hel");
  EXPECT_EQ(Char(3, 1), ' ') << "no wrapping";
  EXPECT_EQ(screen.HardwareCursorPos().row, 3);
  EXPECT_EQ(screen.HardwareCursorPos().column, 5);

  screen.PutTextCentred("abcd", 4, 0x07);
  EXPECT_EQ(Row(4, 39, 4), "abcd");  // 80 div 2 - 4 div 2 + 1

  screen.PaintAttr(3, 4, 39, 0x4E);
  EXPECT_EQ(Cell(4, 39), 0x4E61);
  EXPECT_EQ(Cell(4, 42), 0x0764);
}

TEST_F(ScreenTest, BlankScreenUsesTheCurrentAttribute) {
  screen.SetCurrentAttr(0x1E);
  screen.BlankScreen();
  EXPECT_EQ(Cell(1, 1), 0x1E20);
  EXPECT_EQ(Cell(25, 80), 0x1E20);
  EXPECT_EQ(screen.CurrentAttr(), 0x1E);
}

TEST_F(ScreenTest, CursorSaveAndRestoreGiveBackExactlyWhatWasSaved) {
  screen.MoveCursor(12, 7);
  cpu().r.cx = 0x0A0C;
  Int(0x10, 0x0100);
  SavedCursor saved{};
  screen.SaveCursor(saved);

  screen.MoveCursor(1, 1);
  screen.UnderlineCursor();
  screen.RestoreCursor(saved);

  EXPECT_EQ(saved.position, 0x060B);
  EXPECT_EQ(saved.shape, 0x0A0C);
  pc::ScreenSnapshot s = video().Snapshot();
  EXPECT_EQ(s.cursorRow, 7);
  EXPECT_EQ(s.cursorColumn, 12);
  EXPECT_EQ(data().cursorStart, 0x0A);
  EXPECT_EQ(data().cursorEnd, 0x0C);
  EXPECT_EQ(screen.CursorRowNow(), 7);
}

TEST_F(ScreenTest, KeysComeAsCharactersOrZeroThenTheScanCode) {
  EXPECT_FALSE(screen.KeyWaiting());
  Press("f2");
  Press("down");
  Press("y");
  Settle();
  EXPECT_TRUE(screen.KeyWaiting());
  EXPECT_EQ(screen.NextKey(), 0);
  EXPECT_TRUE(screen.KeyWaiting()) << "the scan code still waits";
  EXPECT_EQ(screen.NextKey(), 0x3C);
  EXPECT_EQ(screen.NextKey(), 0);
  EXPECT_EQ(screen.NextKey(), 0x50);
  EXPECT_EQ(screen.NextKey(), 'y');
  EXPECT_FALSE(screen.KeyWaiting());
}

TEST_F(ScreenTest, A550HzToneOf100MsShowsInTheEventLog) {
  screen.ToneOn(550);
  screen.PauseMs(100);
  screen.ToneOff();

  EXPECT_EQ(m.log().Events(), (std::vector<std::string>{"tone 550", "tone off"}));
  std::vector<pc::Micros> at = ToneTimes();
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GE(at[1] - at[0], 100 * pc::kMicrosPerMs);
  EXPECT_LT(at[1] - at[0], 100 * pc::kMicrosPerMs + 100);
}

TEST_F(ScreenTest, SecondNoteFollowsWithoutAGap) {
  screen.ToneOn(550);
  screen.PauseMs(100);
  screen.ToneOn(150);
  screen.PauseMs(150);
  screen.ToneOff();
  EXPECT_EQ(m.log().Events(), (std::vector<std::string>{"tone 550", "tone 150", "tone off"}));
}

class ClockTest : public ScreenTest {
 protected:
  static pc::MachineConfig At(uint32_t seconds) {
    pc::MachineConfig c;
    c.clockStartSeconds = seconds;
    return c;
  }
  ClockTest() : ScreenTest(At(86399)) {}
};

TEST_F(ClockTest, SecondsOfDayFollowTheClockAndLeaveTheMidnightFlagForDos) {
  EXPECT_EQ(screen.SecondsOfDay(), 86399u);
  screen.PauseMs(2500);
  EXPECT_EQ(screen.SecondsOfDay(), 1u);
  EXPECT_EQ(data().midnight, 1) << "DOS still learns that a day has passed";
}

TEST_F(ScreenTest, SecondsOfDayAtTheConfiguredStart) {
  EXPECT_EQ(screen.SecondsOfDay(), 9u * 3600);
  screen.PauseMs(61000);
  EXPECT_EQ(screen.SecondsOfDay(), 9u * 3600 + 61);
}

// --- EditField ---

struct EditCase {
  const char* name;
  const char* start;
  std::vector<std::pair<const char*, uint8_t>> keys;  // key name, modifiers
  int maxLength, width;
  CharClass charClass;
  uint8_t command;
  const char* result;
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class EditFieldTest : public ScreenTest, public ::testing::WithParamInterface<EditCase> {
 protected:
  void RegisterPopupKeys() {
    screen.AddExitKey(key::kDown, cmdScanDown);
    screen.AddExitKey(key::kAlt1, cmdPrefixA);
    screen.AddExitKey(key::kAlt2, cmdPrefixB);
    screen.AddExitKey(key::kAlt3, cmdPrefixC);
    screen.AddExitKey(key::kF2, cmdSave);
    screen.AddExitKey(key::kF3, cmdFind);
  }
  uint8_t Edit(pc::String255& text, int maxLength, int width, CharClass charClass) {
    return screen.EditField("Dial: ", 14, 10, maxLength, width, charClass, 0x1E, 0x70, text);
  }
};

TEST_P(EditFieldTest, EndsWithTheCommandAndTheEditedText) {
  const EditCase& c = GetParam();
  RegisterPopupKeys();
  for (auto [name, mods] : c.keys) Press(name, mods);
  pc::String255 text(c.start);

  EXPECT_EQ(Edit(text, c.maxLength, c.width, c.charClass), c.command);
  EXPECT_EQ(text.Str(), c.result);
}

using K = std::pair<const char*, uint8_t>;
constexpr uint8_t kNo = pc::kModNone;
INSTANTIATE_TEST_SUITE_P(
    Fields, EditFieldTest,
    ::testing::Values(
        EditCase{"EnterSelects",
                 "",
                 {{"5", kNo}, {"5", kNo}, {"enter", kNo}},
                 20,
                 20,
                 CharClass::Numeric,
                 cmdSelect,
                 "55"},
        EditCase{"EscQuits", "123", {{"esc", kNo}}, 20, 20, CharClass::Any, cmdQuit, "123"},
        EditCase{"DownScans", "", {{"down", kNo}}, 20, 20, CharClass::Any, cmdScanDown, ""},
        EditCase{"AltOnePrefixA", "", {{"1", pc::kModAlt}}, 20, 20, CharClass::Any, cmdPrefixA, ""},
        EditCase{"AltTwoPrefixB", "", {{"2", pc::kModAlt}}, 20, 20, CharClass::Any, cmdPrefixB, ""},
        EditCase{
            "AltThreePrefixC", "", {{"3", pc::kModAlt}}, 20, 20, CharClass::Any, cmdPrefixC, ""},
        EditCase{"F2Saves", "", {{"f2", kNo}}, 20, 20, CharClass::Any, cmdSave, ""},
        EditCase{"F3Finds", "", {{"f3", kNo}}, 20, 20, CharClass::Any, cmdFind, ""},
        EditCase{"UpIsNotAnExitKey",
                 "1",
                 {{"up", kNo}, {"enter", kNo}},
                 20,
                 20,
                 CharClass::Any,
                 cmdSelect,
                 "1"},
        EditCase{"NumericTakesDigitsBlankDashDot",
                 "",
                 {{"a", kNo},
                  {"1", kNo},
                  {"-", kNo},
                  {"b", kNo},
                  {".", kNo},
                  {"space", kNo},
                  {"=", pc::kModLeftShift},
                  {"2", kNo},
                  {"enter", kNo}},
                 20,
                 20,
                 CharClass::Numeric,
                 cmdSelect,
                 "1-. 2"},
        EditCase{"AnyTakesLettersAndShift",
                 "",
                 {{"b", pc::kModLeftShift}, {"o", kNo}, {"b", kNo}, {"enter", kNo}},
                 20,
                 20,
                 CharClass::Any,
                 cmdSelect,
                 "Bob"},
        EditCase{"EditingKeys",
                 "5551234",
                 {{"home", kNo},
                  {"del", kNo},
                  {"9", kNo},
                  {"end", kNo},
                  {"backspace", kNo},
                  {"left", kNo},
                  {"left", kNo},
                  {"ins", kNo},
                  {"0", kNo},
                  {"right", kNo},
                  {"ins", kNo},
                  {"7", kNo},
                  {"enter", kNo}},
                 20,
                 20,
                 CharClass::Numeric,
                 cmdSelect,
                 "9551037"},
        EditCase{"MaximumLengthCutsTyping",
                 "",
                 {{"1", kNo}, {"2", kNo}, {"3", kNo}, {"4", kNo}, {"5", kNo}, {"enter", kNo}},
                 3,
                 0,
                 CharClass::Numeric,
                 cmdSelect,
                 "123"},
        EditCase{"OverwriteReplacesInAFullField",
                 "123",
                 {{"ins", kNo}, {"home", kNo}, {"7", kNo}, {"enter", kNo}},
                 3,
                 3,
                 CharClass::Any,
                 cmdSelect,
                 "723"},
        EditCase{"BackspaceAtTheEndOfAFullField",
                 "123",
                 {{"backspace", kNo}, {"9", kNo}, {"enter", kNo}},
                 3,
                 3,
                 CharClass::Any,
                 cmdSelect,
                 "129"},
        EditCase{"StartTextLongerThanTheMaximumIsCut",
                 "123456",
                 {{"enter", kNo}},
                 4,
                 4,
                 CharClass::Any,
                 cmdSelect,
                 "1234"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditFieldTest, PromptThenAFieldThatScrollsSideways) {
  for (const char* k : {"1", "2", "3", "4", "5", "6"}) Press(k);
  Press("enter");
  pc::String255 text;
  Edit(text, 10, 4, CharClass::Numeric);

  EXPECT_EQ(Row(14, 10, 6), "Dial: ");
  EXPECT_EQ(Attr(14, 10), 0x1E);
  EXPECT_EQ(Row(14, 16, 4), "456 ") << "the last digits, and the cursor's place after them";
  EXPECT_EQ(Attr(14, 19), 0x70);
  EXPECT_EQ(Char(14, 20), ' ') << "nothing beyond the visible width";
  EXPECT_EQ(Attr(14, 20), 0x07);
  EXPECT_EQ(video().Snapshot().cursorColumn, 19);
  EXPECT_EQ(text.Str(), "123456");
}

TEST_F(EditFieldTest, MaximumOf255BecomesAField254Long) {
  pc::String255 text(std::string(255, '7'));
  Press("enter");
  Edit(text, 255, 40, CharClass::Numeric);
  EXPECT_EQ(text.Size(), 254u);
}

TEST_F(EditFieldTest, ExitKeysLastForLaterCallsAndLaterRunsOfTheServices) {
  screen.AddExitKey(key::kF3, cmdFind);
  Press("f3");
  pc::String255 text;
  EXPECT_EQ(Edit(text, 20, 20, CharClass::Any), cmdFind);

  // A later pop-up: new host objects over the same state in memory.
  ScreenServices later(runtime, runtime.DataAt(kStateOffset));
  Press("f3");
  EXPECT_EQ(later.EditField("", 1, 1, 5, 5, CharClass::Any, 0x07, 0x07, text), cmdFind);
}

TEST_F(EditFieldTest, RegisteringAKeyAgainReplacesItsCommand) {
  screen.AddExitKey(key::kF2, cmdSave);
  screen.AddExitKey(key::kF2, cmdFind);
  Press("f2");
  pc::String255 text;
  EXPECT_EQ(Edit(text, 20, 20, CharClass::Any), cmdFind);
}

TEST_F(EditFieldTest, ARegisteredEnterReplacesSelect) {
  screen.AddExitKey(key::kEnter, cmdSave);
  Press("enter");
  pc::String255 text;
  EXPECT_EQ(Edit(text, 20, 20, CharClass::Any), cmdSave);
}

}  // namespace
}  // namespace ringpick
