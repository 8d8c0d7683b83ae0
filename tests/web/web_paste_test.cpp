// Pasted text as key strokes: ASCII as text, the rest of code page 437 as
// Alt + keypad digits, what it lacks counted.
#include "console/web/web_paste.h"

#include <gtest/gtest.h>

namespace pc::console::web {
namespace {

using Piece = std::variant<std::string, std::vector<uint8_t>>;

TEST(WebPaste, AltKeypadStrokeTypesTheCodeInDecimal) {
  // é is 130: Alt, keypad 1 3 0, Alt up.
  EXPECT_EQ(AltKeypadStroke(130),
            (std::vector<uint8_t>{0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}));
  EXPECT_EQ(AltKeypadStroke(1), (std::vector<uint8_t>{0x38, 0x4F, 0xCF, 0xB8}));
}

struct PasteCase {
  const char* name;
  const char* utf8;
  std::vector<Piece> pieces;
  size_t unmappable;
};

class WebPasteTable : public ::testing::TestWithParam<PasteCase> {};

TEST_P(WebPasteTable, PlansTheStrokes) {
  const PasteCase& c = GetParam();
  PastePlan plan = PlanPaste(c.utf8);
  EXPECT_EQ(plan.pieces, c.pieces);
  EXPECT_EQ(plan.unmappable, c.unmappable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebPasteTable,
    ::testing::Values(
        PasteCase{"Ascii", "echo hello\r\n", {Piece{std::string("echo hello\r\n")}}, 0},
        PasteCase{"Accented",
                  "caf\u00e9 \u00bd",
                  {Piece{std::string("caf")}, Piece{AltKeypadStroke(0x82)}, Piece{std::string(" ")},
                   Piece{AltKeypadStroke(0xAB)}},
                  0},
        PasteCase{"Shades",
                  "\u2591\u2592\u2593",
                  {Piece{AltKeypadStroke(0xB0)}, Piece{AltKeypadStroke(0xB1)},
                   Piece{AltKeypadStroke(0xB2)}},
                  0},
        PasteCase{"NoForm", "a\u20ac\U0001F600b", {Piece{std::string("ab")}}, 2},
        PasteCase{"ControlsTypeNothing",
                  "a\x01\x7f"
                  "b",
                  {Piece{std::string("ab")}},
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::console::web
