#include "popup/windows.h"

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

enum class Draw { Main, Help, TwoHelpLines, Message };

struct GeometryCase {
  const char* name;
  bool low;
  Draw draw;
  int length;  // of the text (or the width passed to PopupBox)
  Box box;
  uint8_t interior;
};

class WindowGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// Given an 80x25 screen, when one window is drawn, then it stands where the
// placement rules put it, framed, filled and shadowed.
TEST_P(WindowGeometryTest, StandsWhereThePlacementPutsIt) {
  const GeometryCase& c = GetParam();
  PopupHarness h;
  h.screen = PatternScreen();
  ScreenShot shot;
  std::string text(size_t(c.length), 'x');
  h.Run([&](Context& ctx) {
    ctx.data().popup.windowsLow = c.low;
    switch (c.draw) {
      case Draw::Main:
        PopupBox(ctx, c.length, true);
        break;
      case Draw::Help:
        HelpLine(ctx, text);
        break;
      case Draw::TwoHelpLines:
        HelpLine(ctx, text);
        HelpLine2(ctx, "second");
        break;
      case Draw::Message:
        ShowMessage(ctx, text, true);
        break;
    }
    shot = ScreenShot::Take(h.machine());
  });
  ExpectWindow(shot, h.before(), c.box, c.interior);
}

INSTANTIATE_TEST_SUITE_P(
    On80x25, WindowGeometryTest,
    ::testing::Values(
        GeometryCase{"MainUpperEmpty", false, Draw::Main, 0, {37, 2, 43, 4}, kWindow},
        GeometryCase{"MainLowerEmpty", true, Draw::Main, 0, {37, 13, 43, 15}, kWindow},
        GeometryCase{"MainForDialField", false, Draw::Main, 30, {22, 2, 58, 4}, kWindow},
        GeometryCase{"HelpUpper", false, Draw::Help, 66, {4, 6, 76, 8}, kHelp},
        GeometryCase{"HelpLower", true, Draw::Help, 66, {4, 17, 76, 19}, kHelp},
        GeometryCase{"TwoLinesUpper", false, Draw::TwoHelpLines, 66, {4, 6, 76, 10}, kHelp},
        GeometryCase{"TwoLinesLower", true, Draw::TwoHelpLines, 66, {4, 17, 76, 21}, kHelp},
        GeometryCase{"MessageUpper", false, Draw::Message, 20, {27, 2, 53, 4}, kWindow},
        GeometryCase{"MessageLower", true, Draw::Message, 21, {27, 13, 53, 15}, kWindow},
        // The widest window that still has room for its shadow.
        GeometryCase{"WidestHelp", false, Draw::Help, 71, {2, 6, 78, 8}, kHelp},
        // Longer texts are cut rather than drawn off the screen.
        GeometryCase{"TooLongMessage", false, Draw::Message, 90, {2, 2, 78, 4}, kWindow}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowTextTest, HelpTextStartsTwoColumnsInsideTheFrame) {
  PopupHarness h;
  ScreenShot shot;
  h.Run([&](Context& ctx) {
    ctx.data().popup.windowsLow = false;
    HelpLine(ctx, kManualEntryHelp);
    shot = ScreenShot::Take(h.machine());
  });
  EXPECT_EQ(shot.Text(7, 6, 66), kManualEntryHelp);
  EXPECT_EQ(shot.Char(7, 5), ' ');
  EXPECT_EQ(shot.Char(7, 72), ' ');
  EXPECT_EQ(shot.Attr(7, 6), kHelp);
  EXPECT_EQ(shot.Text(6, 33, 15), " RingPick Help ");
}

TEST(WindowTextTest, MainWindowCarriesItsTitle) {
  PopupHarness h;
  ScreenShot shot;
  h.Run([&](Context& ctx) {
    PopupBox(ctx, 30, true);
    shot = ScreenShot::Take(h.machine());
  });
  // Inner width 35, title of 10: (35 - 10) div 2 + 1 = 13 columns in.
  EXPECT_EQ(shot.Text(13, 35, 10), " RingPick ");
  EXPECT_EQ(shot.Attr(13, 35), kFrame);
}

struct MessageCase {
  const char* name;
  bool low;
  const char* text;
  int row;
  int textColumn;
  int cursorColumn;
};

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

// A message stands on the main window's row two columns in; the cursor goes
// three columns before the right frame, or 18 when the text holds a "_".
TEST_P(MessageTest, TextAndCursor) {
  const MessageCase& c = GetParam();
  PopupHarness h;
  ScreenShot shot;
  h.Run([&](Context& ctx) {
    ctx.data().popup.windowsLow = c.low;
    ShowMessage(ctx, c.text, true);
    shot = ScreenShot::Take(h.machine());
  });
  std::string text = c.text;
  EXPECT_EQ(shot.Text(c.row, c.textColumn, int(text.size())), text) << shot.Dump();
  EXPECT_EQ(shot.Attr(c.row, c.textColumn), kWindow);
  EXPECT_EQ(shot.cursorRow, c.row);
  EXPECT_EQ(shot.cursorColumn, c.cursorColumn);
}

INSTANTIATE_TEST_SUITE_P(On80x25, MessageTest,
                         ::testing::Values(
                             // 25 characters: columns 25 to 55; 26: columns 24 to 56.
                             MessageCase{"Upper", false, "Preparing the modem . . .", 3, 27, 52},
                             MessageCase{"Lower", true, "Preparing the modem . . .", 14, 27, 52},
                             MessageCase{"Underscore", true, "Enter number: ____________", 14, 26,
                                         38}),
                         [](const auto& info) { return std::string(info.param.name); });

// Given windows over the application, when the main window is removed, then
// the whole screen and the cursor are as the pop-up found them.
TEST(RemoveWindowsTest, RestoresTheWholeScreenAndTheCursor) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.cursorRow = 7;
  h.cursorColumn = 12;
  ScreenShot drawn;
  h.Run([&](Context& ctx) {
    ctx.screen.UnderlineCursor();
    HelpLine(ctx, kManualEntryHelp);
    HelpLine2(ctx, kPrefixHelp);
    ShowMessage(ctx, "Dialing 555-1234 . . .", true);
    drawn = ScreenShot::Take(h.machine());
    PopupBox(ctx, 0, false);
  });
  EXPECT_FALSE(drawn.SameCells(h.before()));
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
  EXPECT_EQ(h.after().cursorRow, 7);
  EXPECT_EQ(h.after().cursorColumn, 12);
  EXPECT_EQ(h.after().cursorShape, h.before().cursorShape);
}

TEST(RemoveWindowsTest, MessageWithShowFalseRemovesEverything) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.Run([&](Context& ctx) {
    HelpLine(ctx, "help");
    ShowMessage(ctx, "message", true);
    ShowMessage(ctx, "", false);
  });
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

TEST(HelpLineTest, NothingIsDrawnWithHelpOffAndTheWidthIsKept) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.settings = [](DialerSettings& s) { s.showHelp = 0; };
  int widthAfter = -1;
  h.Run([&](Context& ctx) {
    ctx.data().popup.helpWidth = 12;
    HelpLine(ctx, kManualEntryHelp);
    HelpLine2(ctx, kPrefixHelp);
    widthAfter = ctx.data().popup.helpWidth;
  });
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
  EXPECT_EQ(widthAfter, 12);
}

// Given a first help line of 70 characters, a second of 66 is shown as 70,
// the last four blank, in a five-row window exactly as wide as the first,
// with the first line kept and an empty row between.
TEST(HelpLineTest, SecondLineIsNeverNarrowerThanTheFirst) {
  const std::string first(70, 'F');
  const std::string second(66, 'S');
  PopupHarness h;
  h.screen = PatternScreen();
  ScreenShot shot;
  int width = 0;
  h.Run([&](Context& ctx) {
    ctx.data().popup.windowsLow = false;
    HelpLine(ctx, first);
    HelpLine2(ctx, second);
    width = ctx.data().popup.helpWidth;
    shot = ScreenShot::Take(h.machine());
  });
  EXPECT_EQ(width, 70);
  ExpectWindow(shot, h.before(), {2, 6, 78, 10}, kHelp);
  EXPECT_EQ(shot.Text(7, 4, 70), first);
  EXPECT_EQ(shot.Text(8, 2), "\xB3" + std::string(75, ' ') + "\xB3" + h.before().Text(8, 79));
  EXPECT_EQ(shot.Text(9, 4, 70), second + "    ");
  EXPECT_EQ(shot.Attr(9, 76), kHelp);
}

struct AnswerCase {
  const char* name;
  std::vector<std::string> keys;
  bool answer;
};

class AskYesNoTest : public ::testing::TestWithParam<AnswerCase> {};

// Keys are read until one is Y, N or Esc; everything else is passed over.
TEST_P(AskYesNoTest, Answers) {
  const AnswerCase& c = GetParam();
  PopupHarness h;
  h.screen = PatternScreen();
  h.Look();
  for (const std::string& k : c.keys) h.Press(k);
  bool answer = !c.answer;
  h.Run([&](Context& ctx) { answer = AskYesNo(ctx, "Try again?"); });
  EXPECT_EQ(answer, c.answer);
  ASSERT_EQ(h.looks().size(), 1u);
  // 18 characters: columns 28 to 52, on the lower main window's row.
  EXPECT_EQ(h.look(0).Text(14, 30, 18), "Try again?  (Y/N):") << h.look(0).Dump();
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AskYesNoTest,
    ::testing::Values(AnswerCase{"UpperY", {"Y"}, true}, AnswerCase{"LowerY", {"y"}, true},
                      AnswerCase{"LowerN", {"n"}, false}, AnswerCase{"Esc", {"esc"}, false},
                      AnswerCase{"OtherKeysPassedOver", {"a", "enter", "space", "y"}, true},
                      // Alt-2's scan code is 79h, the code of "y"; Alt-F7's is 6Eh, "n".
                      AnswerCase{"ExtendedKeysAreNoAnswer", {"alt+2", "alt+f7", "n"}, false},
                      AnswerCase{"ArrowThenYes", {"down", "y"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A key typed before the question is shown is dropped.
TEST(AskYesNoDropTest, KeyPressedBeforeTheQuestionIsDropped) {
  PopupHarness h;
  h.Press("y");
  h.Press("n", 1000);
  bool answer = true;
  h.Run([&](Context& ctx) {
    ctx.screen.PauseMs(500);
    answer = AskYesNo(ctx, "Dial 555-1234");
  });
  EXPECT_FALSE(answer);
}

TEST(AskYesNoDropTest, ExtendedKeyPressedBeforeIsDroppedWhole) {
  PopupHarness h;
  h.Press("alt+2");  // scan code 79h, "y"
  h.Press("n", 1000);
  bool answer = true;
  h.Run([&](Context& ctx) {
    ctx.screen.PauseMs(500);
    answer = AskYesNo(ctx, "Dial 555-1234");
  });
  EXPECT_FALSE(answer);
}

struct NumberQuestionCase {
  const char* name;
  const char* before;
  const char* after;
};

class AskYesNoAboutTest : public ::testing::TestWithParam<NumberQuestionCase> {};

// The question is what must be read whole; a 60-character number is cut so
// that "(Y/N):" stays inside the window on an 80-column screen.
TEST_P(AskYesNoAboutTest, CutsALongNumberAndKeepsTheQuestionWhole) {
  const std::string number = "1-404-555-1234,,,,2001#,,,,9876543210,,,,1-800-555-0199,,,,#";
  ASSERT_EQ(number.size(), 60u);
  const std::string before = GetParam().before;
  const std::string after = std::string(GetParam().after) + "  (Y/N):";
  PopupHarness h;
  h.Look();
  h.Press("y");
  bool answer = false;
  h.Run([&](Context& ctx) { answer = AskYesNoAbout(ctx, before, number, GetParam().after); });

  EXPECT_TRUE(answer);
  const std::string row = h.look(0).Row(14);
  const size_t end = row.find(after);
  ASSERT_NE(end, std::string::npos) << h.look(0).Dump();
  // The window's right frame stands after the text, on the screen.
  EXPECT_NE(row.find_first_not_of(' ', end + after.size()), std::string::npos) << h.look(0).Dump();
  const size_t start = row.find(before + number.substr(0, 30));
  ASSERT_NE(start, std::string::npos) << h.look(0).Dump();
  const std::string shown = row.substr(start + before.size(), end - start - before.size());
  EXPECT_TRUE(shown.ends_with("...")) << shown;
  EXPECT_EQ(number.substr(0, shown.size() - 3), shown.substr(0, shown.size() - 3));
}

INSTANTIATE_TEST_SUITE_P(Callers, AskYesNoAboutTest,
                         ::testing::Values(NumberQuestionCase{"Busy", "", " is busy.  Try again?"},
                                           NumberQuestionCase{"Dial", "Dial ", ""},
                                           NumberQuestionCase{"Save", "Save ", " in a disk file?"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AskYesNoAboutTest, AShortNumberIsShownWhole) {
  PopupHarness h;
  h.Look();
  h.Press("n");
  h.Run([&](Context& ctx) { AskYesNoAbout(ctx, "Save ", "555-1234", " in a disk file?"); });
  EXPECT_TRUE(h.look(0).Shows("Save 555-1234 in a disk file?  (Y/N):")) << h.look(0).Dump();
}

struct CommandKeyCase {
  const char* name;
  std::string key;
  uint8_t code;
};

class ReadCommandKeyTest : public ::testing::TestWithParam<CommandKeyCase> {};

TEST_P(ReadCommandKeyTest, OneByteAKey) {
  const CommandKeyCase& c = GetParam();
  PopupHarness h;
  h.Press(c.key);
  uint8_t got = 0;
  h.Run([&](Context& ctx) { got = ReadCommandKey(ctx); });
  EXPECT_EQ(got, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadCommandKeyTest,
    ::testing::Values(CommandKeyCase{"Letter", "a", 'a'}, CommandKeyCase{"Space", "space", ' '},
                      CommandKeyCase{"Enter", "enter", 13}, CommandKeyCase{"Esc", "esc", 27},
                      CommandKeyCase{"Up", "up", 0xC8}, CommandKeyCase{"Down", "down", 0xD0},
                      CommandKeyCase{"F2", "f2", 0x3C + 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpperTextTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperText("smith and Sons, 555-1234 ~ \x84z"), "SMITH AND SONS, 555-1234 ~ \x84Z");
  EXPECT_EQ(UpperText(""), "");
}

}  // namespace
}  // namespace ringpick::testing
