#include "console/cell_style.h"

#include <gtest/gtest.h>

namespace pc::console {
namespace {

struct StyleCase {
  const char* name;
  uint8_t attribute;
  Adapter adapter;
  int colours;
  CellStyle style;
};

class CellStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(CellStyles, FollowTheAdapter) {
  const auto& c = GetParam();
  EXPECT_EQ(StyleFor(c.attribute, c.adapter, c.colours), c.style);
}

CellStyle Colour(int fg, int bg, bool bold = false, bool blink = false) {
  CellStyle s;
  s.foreground = fg;
  s.background = bg;
  s.bold = bold;
  s.blink = blink;
  return s;
}

CellStyle Mono(bool bold, bool underline, bool reverse, bool invisible, bool blink = false) {
  CellStyle s;
  s.foreground = -1;
  s.background = -1;
  s.bold = bold;
  s.underline = underline;
  s.reverse = reverse;
  s.invisible = invisible;
  s.blink = blink;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellStyles,
    ::testing::Values(
        StyleCase{"GreyOnBlack", 0x07, Adapter::Colour, 256, Colour(7, 0)},
        StyleCase{"BrightWhiteOnBlue", 0x1F, Adapter::Colour, 256, Colour(15, 1)},
        StyleCase{"BrightAsBoldOnEightColours", 0x1F, Adapter::Colour, 8, Colour(7, 1, true)},
        StyleCase{"BlinkBit", 0xCE, Adapter::Colour, 16, Colour(14, 4, false, true)},
        StyleCase{"MonoNormal", 0x07, Adapter::Mono, 0, Mono(false, false, false, false)},
        StyleCase{"MonoIntense", 0x0F, Adapter::Mono, 0, Mono(true, false, false, false)},
        StyleCase{"MonoUnderline", 0x01, Adapter::Mono, 0, Mono(false, true, false, false)},
        StyleCase{"MonoReverse", 0x70, Adapter::Mono, 0, Mono(false, false, true, false)},
        StyleCase{"MonoInvisible", 0x00, Adapter::Mono, 0, Mono(false, false, false, true)},
        StyleCase{"MonoBlinkingIntense", 0x8F, Adapter::Mono, 0,
                  Mono(true, false, false, false, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CursesColour, SwapsRedAndBlue) {
  EXPECT_EQ(CursesColour(1), 4);  // CGA blue is curses colour 4
  EXPECT_EQ(CursesColour(4), 1);
  EXPECT_EQ(CursesColour(6), 3);  // brown shows as yellow
}

}  // namespace
}  // namespace pc::console
