#include "popup/number_field.h"

#include <gtest/gtest.h>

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

constexpr int kRow = 14;  // the main window's row with the windows low

TEST(NumberFieldWidthTest, FromTheNumbersLength) {
  const std::pair<int, int> cases[] = {{0, 26},  {25, 26}, {26, 26}, {27, 28}, {28, 28},
                                       {49, 50}, {50, 50}, {51, 50}, {60, 50}, {255, 50}};
  for (auto [length, width] : cases) EXPECT_EQ(NumberFieldWidth(length), width) << length;
}

struct GeometryCase {
  const char* name;
  int numberLength;
  Box window;
  int promptColumn;
  int fieldWidth;
};

class NumberFieldGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// "Dial: " and the field stand centred in the main window, sized from the
// number the field opens with.
TEST_P(NumberFieldGeometryTest, WindowPromptAndField) {
  const GeometryCase& c = GetParam();
  PopupHarness h;
  h.screen = PatternScreen();
  h.Look();
  h.Press("esc");
  pc::String255 number(std::string(size_t(c.numberLength), '5'));
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, "DONE");
  ASSERT_EQ(h.looks().size(), 1u);
  const ScreenShot& s = h.look(0);
  ExpectWindow(s, h.before(), c.window, kWindow);
  EXPECT_EQ(s.Text(kRow, c.promptColumn, 6), "Dial: ") << s.Dump();
  ExpectFieldAt(s, kRow, c.promptColumn + 6, c.fieldWidth, kField);
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

INSTANTIATE_TEST_SUITE_P(On80Columns, NumberFieldGeometryTest,
                         ::testing::Values(GeometryCase{"Empty", 0, {22, 13, 58, 15}, 24, 26},
                                           GeometryCase{
                                               "TwentySeven", 27, {21, 13, 59, 15}, 23, 28},
                                           GeometryCase{"Sixty", 60, {10, 13, 70, 15}, 12, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberFieldTest, AtMostWidthPlusTenCharacters) {
  PopupHarness h;
  h.Type(std::string(40, '7'));
  h.Press("enter");
  pc::String255 number;
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, std::string(36, '7'));
}

TEST(NumberFieldTest, SixtyCharacterNumberTakesNoMore) {
  PopupHarness h;
  h.Press("end");
  h.Type("12");
  h.Press("enter");
  pc::String255 number(std::string(60, '5'));
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, std::string(60, '5'));
}

struct EndingCase {
  const char* name;
  std::string start;
  std::vector<std::string> keys;
  std::string result;
  std::string prefixA = "";
  std::string prefixC = "";
};

class NumberFieldEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(NumberFieldEndingTest, Result) {
  const EndingCase& c = GetParam();
  PopupHarness h;
  h.screen = PatternScreen();
  h.settings = [&](DialerSettings& s) {
    s.prefixA = c.prefixA;
    s.prefixC = c.prefixC;
  };
  for (const std::string& k : c.keys) {
    if (k.size() > 1 && k[0] == '"') {
      h.Type(k.substr(1));
    } else {
      h.Press(k);
    }
  }
  pc::String255 number(c.start);
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, c.result);
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NumberFieldEndingTest,
    ::testing::Values(
        EndingCase{"EnterDialsTheOfferedNumber", "555-1234", {"enter"}, "555-1234"},
        EndingCase{"EscIsDone", "555-1234", {"esc"}, "DONE"},
        EndingCase{"DownSkips", "555-1234", {"down"}, ""},
        EndingCase{"TypedNumber", "", {"\"555 1212", "enter"}, "555 1212"},
        EndingCase{"OnlyNumberCharactersAreTaken", "", {"\"5a5.x-1", "enter"}, "55.-1"},
        EndingCase{"PrefixA", "555-1234", {"alt+1"}, "9-555-1234", "9"},
        EndingCase{"PrefixC", "555-1234", {"alt+3"}, "8-555-1234", "", "8"},
        EndingCase{"PrefixOnAnEmptyField", "", {"alt+1"}, "", "9"},
        // Alt-2 is not registered while prefix B is empty: the field goes on.
        EndingCase{"UnsetPrefixDoesNotEnd", "555-1234", {"alt+2", "enter"}, "555-1234", "9"},
        // F2 on an empty field saves nothing and asks to dial the empty number.
        EndingCase{"SaveOnEmptyThenYes", "", {"f2", "y"}, ""},
        // No to the dial question reopens the field for manual entry.
        EndingCase{"SaveThenNoThenDown", "555-1234", {"f2", "n", "n", "down"}, ""},
        EndingCase{"SaveThenNoThenTyped", "555-1234", {"f2", "n", "n", "\"4321", "enter"}, "4321"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberFieldDirectoryTest, SaveThenDial) {
  PopupHarness h;
  h.Press("f2");
  h.Press("y");      // save it
  h.Press("enter");  // default file
  h.Type("bob");
  h.Press("enter");
  h.Look();
  h.Press("y");  // dial it
  pc::String255 number(" 555-1234 ");
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, "555-1234");
  EXPECT_EQ(h.ReadFile("RPICK.DIR"), "BOB ~  555-1234 \r\n");
  ASSERT_EQ(h.looks().size(), 1u);
  EXPECT_TRUE(h.look(0).Shows("Dial  555-1234   (Y/N):")) << h.look(0).Dump();
}

TEST(NumberFieldDirectoryTest, FindGivesTheNumber) {
  PopupHarness h;
  h.WriteFile("RPICK.DIR", "BOB ~ 555-1234 \r\n");
  h.Press("f3");
  h.Press("enter");
  h.Type("bob");
  h.Press("enter");
  h.Press("enter");
  pc::String255 number;
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, "555-1234");
}

TEST(NumberFieldDirectoryTest, FindWithPrefixGivesTheNumberWithIt) {
  PopupHarness h;
  h.WriteFile("RPICK.DIR", "SMITH AND SONS ~ 1-404-555-1234\r\n");
  h.settings = [](DialerSettings& s) { s.prefixA = "9"; };
  h.Press("f3");
  h.Press("enter");
  h.Type("sons");
  h.Press("enter");
  h.Press("alt+1");
  pc::String255 number;
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, "9-1-404-555-1234");
}

// Nothing found: the field reopens empty for manual entry, with only the
// manual-entry help.
TEST(NumberFieldDirectoryTest, FindNothingReopensForManualEntry) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.WriteFile("RPICK.DIR", "BOB ~ 555-1234\r\n");
  h.Press("f3");
  h.Press("enter");
  h.Type("zzz");
  h.Press("enter");
  h.Look(2500);
  h.Type("5551212");
  h.Press("enter");
  pc::String255 number("555-9999");
  h.Run([&](Context& ctx) {
    ctx.data().popup.windowsLow = false;
    EditNumber(ctx, number);
  });
  EXPECT_EQ(number, "5551212");
  ASSERT_EQ(h.looks().size(), 1u);
  const ScreenShot& s = h.look(0);
  EXPECT_EQ(s.Text(3, 24, 6), "Dial: ") << s.Dump();
  EXPECT_EQ(s.Text(3, 30, 26), std::string(26, ' '));
  EXPECT_EQ(s.Text(7, 6, 66), kManualEntryHelp);
  EXPECT_EQ(s.Char(8, 4), 0xD4);  // one help line only
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

TEST(NumberFieldDirectoryTest, MissingDirectoryReopensForManualEntry) {
  PopupHarness h;
  h.Press("f3");
  h.Press("enter");
  h.Look(2500);
  h.Press("esc");
  pc::String255 number("555-9999");
  h.Run([&](Context& ctx) { EditNumber(ctx, number); });
  EXPECT_EQ(number, "DONE");
  ASSERT_EQ(h.looks().size(), 1u);
  EXPECT_EQ(h.look(0).Text(kRow, 24, 6), "Dial: ") << h.look(0).Dump();
}

}  // namespace
}  // namespace ringpick::testing
