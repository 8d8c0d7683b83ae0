#include "console/cp437.h"

#include <gtest/gtest.h>

namespace pc::console {
namespace {

struct GlyphCase {
  const char* name;
  uint8_t byte;
  const char* utf8;
};

class Cp437Glyph : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, ShowsAsItsUnicodeCharacterAndMapsBack) {
  const auto& c = GetParam();
  EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
  std::string_view text = c.utf8;
  auto u = NextUtf8(text);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(text.empty());
  if (c.byte != 0x00) {
    EXPECT_EQ(UnicodeToCp437(*u), c.byte);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cp437Glyph,
    ::testing::Values(GlyphCase{"Nul", 0x00, " "}, GlyphCase{"Smiley", 0x01, "\u263A"},
                      GlyphCase{"UpArrow", 0x18, "\u2191"}, GlyphCase{"DownArrow", 0x19, "\u2193"},
                      GlyphCase{"Letter", 'A', "A"}, GlyphCase{"Backslash", '\\', "\\"},
                      GlyphCase{"House", 0x7F, "\u2302"}, GlyphCase{"CCedilla", 0x80, "\u00C7"},
                      GlyphCase{"LightShade", 0xB0, "\u2591"},
                      GlyphCase{"SingleVertical", 0xB3, "\u2502"},
                      GlyphCase{"DoubleTopLeft", 0xC9, "\u2554"},
                      GlyphCase{"DoubleHorizontal", 0xCD, "\u2550"},
                      GlyphCase{"FullBlock", 0xDB, "\u2588"}, GlyphCase{"Alpha", 0xE0, "\u03B1"},
                      GlyphCase{"SharpS", 0xE1, "\u00DF"}, GlyphCase{"Square", 0xFE, "\u25A0"},
                      GlyphCase{"NoBreakSpace", 0xFF, "\u00A0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cp437, EveryByteHasADistinctGlyphExceptTheBlankForNul) {
  for (int b = 1; b < 256; ++b) {
    auto u = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(u), b) << "byte " << b;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);                // not 00h
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC').has_value());  // the euro sign came later
}

TEST(Utf8, MalformedSequencesAreSkippedByteByByte) {
  std::string_view text = "\xE2\x95x";  // a cut-off three-byte sequence, then x
  EXPECT_FALSE(NextUtf8(text).has_value());
  EXPECT_FALSE(NextUtf8(text).has_value());
  EXPECT_EQ(NextUtf8(text), U'x');
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace pc::console
