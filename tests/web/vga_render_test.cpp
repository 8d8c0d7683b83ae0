// The PC picture the page and screenshots share: fonts, attributes, blink,
// the cursor's shape, mode 13h and the PNG it is written as.
#include "console/web/vga_render.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <span>

#include "console/web/vga_font.h"
#include "support/scenario.h"

namespace pc::console::web {
namespace {

class FontHeight : public ::testing::TestWithParam<int> {};

TEST_P(FontHeight, DrawsEveryCodeThatIsNotABlank) {
  for (int code = 0; code < 256; ++code) {
    if (code == 0x00 || code == 0x20 || code == 0xFF) continue;
    auto rows = GlyphRows(GetParam(), static_cast<uint8_t>(code));
    ASSERT_EQ(rows.size(), static_cast<size_t>(GetParam()));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](uint8_t r) { return r != 0; }))
        << "code " << code << " is blank";
  }
}

TEST_P(FontHeight, BlocksFillTheirPartOfTheCell) {
  const int h = GetParam();
  auto full = GlyphRows(h, 0xDB), upper = GlyphRows(h, 0xDF), lower = GlyphRows(h, 0xDC);
  // The halves share the cell between them; the VGA's 16-row font splits
  // it 7 over 9.
  const int split = static_cast<int>(std::count(upper.begin(), upper.end(), 0xFF));
  EXPECT_LE(std::abs(split - h / 2), 1);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(full[y], 0xFF) << "row " << y;
    EXPECT_EQ(upper[y], y < split ? 0xFF : 0x00) << "row " << y;
    EXPECT_EQ(lower[y], y < split ? 0x00 : 0xFF) << "row " << y;
  }
  auto left = GlyphRows(h, 0xDD), right = GlyphRows(h, 0xDE);
  EXPECT_EQ(left[h / 2], 0xF0);
  EXPECT_EQ(right[h / 2], 0x0F);
}

TEST_P(FontHeight, TellsTheTwoFacesApart) {
  auto white = GlyphRows(GetParam(), 0x01), black = GlyphRows(GetParam(), 0x02);
  EXPECT_FALSE(std::equal(white.begin(), white.end(), black.begin()));
}

// Each code is drawn as its own character, not as a look-alike: only the
// three blanks share a bitmap.
TEST_P(FontHeight, EveryCodeHasAGlyphOfItsOwn) {
  std::map<std::string, int> seen;
  for (int code = 0; code < 256; ++code) {
    if (code == 0x00 || code == 0x20 || code == 0xFF) continue;
    auto rows = GlyphRows(GetParam(), static_cast<uint8_t>(code));
    auto [it, fresh] = seen.emplace(std::string(rows.begin(), rows.end()), code);
    EXPECT_TRUE(fresh) << "code " << code << " is drawn as code " << it->second;
  }
}

// The lines a box-drawing character's Unicode name gives each of its four
// arms (up, down, left, right): 0, 1 (light, single) or 2 (double).
std::array<int, 4> ArmsOfName(std::string_view name) {
  std::array<int, 4> arms{};
  std::vector<std::string_view> words;
  for (size_t at = 0; at < name.size();) {
    size_t end = std::min(name.find(' ', at), name.size());
    words.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  auto weight = [](std::string_view w) { return w == "DOUBLE" ? 2 : 1; };
  auto set = [&](std::string_view dir, int lines) {
    if (dir == "UP" || dir == "VERTICAL") arms[0] = lines;
    if (dir == "DOWN" || dir == "VERTICAL") arms[1] = lines;
    if (dir == "LEFT" || dir == "HORIZONTAL") arms[2] = lines;
    if (dir == "RIGHT" || dir == "HORIZONTAL") arms[3] = lines;
  };
  if (words[0] == "LIGHT" || words[0] == "DOUBLE") {
    // "DOUBLE DOWN AND LEFT": every arm named has that weight.
    for (size_t i = 1; i < words.size(); ++i) set(words[i], weight(words[0]));
  } else {
    // "DOWN SINGLE AND LEFT DOUBLE"
    set(words[0], weight(words[1]));
    set(words[3], weight(words[4]));
  }
  return arms;
}

// How many separate lines cross the cell's edge on each side.
std::array<int, 4> ArmsOfGlyph(std::span<const uint8_t> rows) {
  const int h = static_cast<int>(rows.size());
  auto lit = [&](int y, int x) { return (rows[y] & (0x80 >> x)) != 0; };
  auto runs = [](auto&& at, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i) count += at(i) && (i == 0 || !at(i - 1));
    return count;
  };
  return {runs([&](int x) { return lit(0, x); }, 8), runs([&](int x) { return lit(h - 1, x); }, 8),
          runs([&](int y) { return lit(y, 0); }, h), runs([&](int y) { return lit(y, 7); }, h)};
}

TEST_P(FontHeight, BoxDrawingMeetsTheEdgesAsItsNameSays) {
  static constexpr std::pair<uint8_t, std::string_view> kBoxes[] = {
      {0xB3, "LIGHT VERTICAL"},
      {0xB4, "LIGHT VERTICAL AND LEFT"},
      {0xB5, "VERTICAL SINGLE AND LEFT DOUBLE"},
      {0xB6, "VERTICAL DOUBLE AND LEFT SINGLE"},
      {0xB7, "DOWN DOUBLE AND LEFT SINGLE"},
      {0xB8, "DOWN SINGLE AND LEFT DOUBLE"},
      {0xB9, "DOUBLE VERTICAL AND LEFT"},
      {0xBA, "DOUBLE VERTICAL"},
      {0xBB, "DOUBLE DOWN AND LEFT"},
      {0xBC, "DOUBLE UP AND LEFT"},
      {0xBD, "UP DOUBLE AND LEFT SINGLE"},
      {0xBE, "UP SINGLE AND LEFT DOUBLE"},
      {0xBF, "LIGHT DOWN AND LEFT"},
      {0xC0, "LIGHT UP AND RIGHT"},
      {0xC1, "LIGHT UP AND HORIZONTAL"},
      {0xC2, "LIGHT DOWN AND HORIZONTAL"},
      {0xC3, "LIGHT VERTICAL AND RIGHT"},
      {0xC4, "LIGHT HORIZONTAL"},
      {0xC5, "LIGHT VERTICAL AND HORIZONTAL"},
      {0xC6, "VERTICAL SINGLE AND RIGHT DOUBLE"},
      {0xC7, "VERTICAL DOUBLE AND RIGHT SINGLE"},
      {0xC8, "DOUBLE UP AND RIGHT"},
      {0xC9, "DOUBLE DOWN AND RIGHT"},
      {0xCA, "DOUBLE UP AND HORIZONTAL"},
      {0xCB, "DOUBLE DOWN AND HORIZONTAL"},
      {0xCC, "DOUBLE VERTICAL AND RIGHT"},
      {0xCD, "DOUBLE HORIZONTAL"},
      {0xCE, "DOUBLE VERTICAL AND HORIZONTAL"},
      {0xCF, "UP SINGLE AND HORIZONTAL DOUBLE"},
      {0xD0, "UP DOUBLE AND HORIZONTAL SINGLE"},
      {0xD1, "DOWN SINGLE AND HORIZONTAL DOUBLE"},
      {0xD2, "DOWN DOUBLE AND HORIZONTAL SINGLE"},
      {0xD3, "UP DOUBLE AND RIGHT SINGLE"},
      {0xD4, "UP SINGLE AND RIGHT DOUBLE"},
      {0xD5, "DOWN SINGLE AND RIGHT DOUBLE"},
      {0xD6, "DOWN DOUBLE AND RIGHT SINGLE"},
      {0xD7, "VERTICAL DOUBLE AND HORIZONTAL SINGLE"},
      {0xD8, "VERTICAL SINGLE AND HORIZONTAL DOUBLE"},
      {0xD9, "LIGHT UP AND LEFT"},
      {0xDA, "LIGHT DOWN AND RIGHT"},
  };
  for (auto [code, name] : kBoxes) {
    EXPECT_EQ(ArmsOfGlyph(GlyphRows(GetParam(), code)), ArmsOfName(name))
        << "BOX DRAWINGS " << name << " (code " << static_cast<int>(code) << ")";
  }
}

// BLACK RIGHT-/LEFT-/UP-/DOWN-POINTING POINTER and TRIANGLE: solid triangles
// that widen away from the point, with no arrow's shaft.
TEST_P(FontHeight, PointersAreSolidTriangles) {
  const int h = GetParam();
  auto widthAlong = [&](uint8_t code, bool columns) {
    auto rows = GlyphRows(h, code);
    std::vector<int> widths;
    for (int i = 0; i < (columns ? 8 : h); ++i) {
      std::vector<bool> line;
      for (int j = 0; j < (columns ? h : 8); ++j) {
        line.push_back(columns ? (rows[j] & (0x80 >> i)) != 0 : (rows[i] & (0x80 >> j)) != 0);
      }
      const auto first = std::find(line.begin(), line.end(), true);
      if (first == line.end()) continue;
      const auto last = std::find(line.rbegin(), line.rend(), true).base();
      EXPECT_TRUE(std::all_of(first, last, [](bool b) { return b; }))
          << "code " << int{code} << " has a gap in line " << i;
      widths.push_back(static_cast<int>(last - first));
    }
    return widths;
  };
  struct Pointer {
    uint8_t code;
    bool columns;       // measured across columns (left/right pointing)
    bool pointAtStart;  // the point is at the top or left
  };
  for (auto [code, columns, pointAtStart] :
       {Pointer{0x10, true, false}, Pointer{0x11, true, true}, Pointer{0x1E, false, true},
        Pointer{0x1F, false, false}}) {
    std::vector<int> widths = widthAlong(code, columns);
    if (!pointAtStart) std::reverse(widths.begin(), widths.end());
    ASSERT_GE(widths.size(), 3u) << "code " << int{code};
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end())) << "code " << int{code};
    EXPECT_GT(widths.back(), widths.front() + 2) << "code " << int{code};
  }
}

INSTANTIATE_TEST_SUITE_P(Heights, FontHeight, ::testing::Values(16, 14, 8),
                         [](const auto& info) { return "Rows" + std::to_string(info.param); });

ScreenSnapshot TextSnapshot(int rows, bool colour) {
  ScreenSnapshot s{};
  s.columns = 80;
  s.rows = rows;
  s.mode = colour ? 3 : 7;
  s.textMode = true;
  s.colour = colour;
  s.cursorRow = s.cursorColumn = 1;
  s.cursorVisible = false;
  s.cursorStart = 6;
  s.cursorEnd = 7;
  s.cells.assign(static_cast<size_t>(80 * rows), 0x0720);
  s.dac = Video::DefaultDac();
  return s;
}

uint8_t At(const Frame& f, int x, int y) {
  return f.pixels[static_cast<size_t>(y) * f.width + x];
}

TEST(VgaRender, SizesTheCellsByRowsAndAdapter) {
  struct Case {
    int rows;
    bool colour;
    int width, height;
  };
  for (const Case& c : {Case{25, true, 640, 400}, Case{25, false, 640, 350},
                        Case{43, true, 640, 344}, Case{50, true, 640, 400}}) {
    Frame f = Render(TextSnapshot(c.rows, c.colour), 0);
    EXPECT_EQ(f.width, c.width) << c.rows;
    EXPECT_EQ(f.height, c.height) << c.rows;
  }
}

TEST(VgaRender, DrawsColourAttributes) {
  ScreenSnapshot s = TextSnapshot(25, true);
  s.cells[0] = 0x1EDB;  // yellow on blue, full block
  s.cells[1] = 0x1E20;  // yellow on blue, blank
  Frame f = Render(s, 0);
  EXPECT_EQ(At(f, 3, 5), 14);
  EXPECT_EQ(At(f, 8 + 3, 5), 1);
  EXPECT_EQ(At(f, 16 + 3, 5), 0);
}

TEST(VgaRender, DrawsMonoUnderlineAndReverse) {
  ScreenSnapshot s = TextSnapshot(25, false);
  s.cells[0] = 0x0120;  // underlined blank
  s.cells[1] = 0x7020;  // reverse blank
  s.cells[2] = 0x0020;  // invisible
  Frame f = Render(s, 0);
  EXPECT_EQ(At(f, 2, 13), 7) << "underline on the cell's last line";
  EXPECT_EQ(At(f, 2, 5), 0);
  EXPECT_EQ(At(f, 8 + 2, 5), 7);
  EXPECT_EQ(At(f, 16 + 2, 13), 0);
}

TEST(VgaRender, BlinkingTextAndTheCursorFollowTheFrameCount) {
  ScreenSnapshot s = TextSnapshot(25, true);
  s.cells[0] = 0x8FDB;  // blinking white block
  s.cursorVisible = true;
  s.cursorRow = 1;
  s.cursorColumn = 2;
  const Frame on = Render(s, 0);
  EXPECT_EQ(At(on, 2, 2), 15);
  // 6-7 of an 8-line cell is the 16-line cell's bottom quarter.
  EXPECT_EQ(At(on, 8 + 2, 11), 0);
  EXPECT_EQ(At(on, 8 + 2, 12), 7);
  EXPECT_EQ(At(on, 8 + 2, 15), 7);
  const Frame cursorOff = Render(s, 8 * Video::kFrameUs);
  EXPECT_EQ(At(cursorOff, 8 + 2, 12), 0);
  EXPECT_EQ(At(cursorOff, 2, 2), 15);
  const Frame textOff = Render(s, 16 * Video::kFrameUs);
  EXPECT_EQ(At(textOff, 2, 2), 0);
}

TEST(VgaRender, ShowsMode13hPixelsWithTheDefaultPalette) {
  ScreenSnapshot s{};
  s.mode = 0x13;
  s.textMode = false;
  s.pixels.assign(320 * 200, 0);
  s.pixels[199 * 320 + 319] = 40;
  s.dac = Video::DefaultDac();
  Frame f = Render(s, 0);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  EXPECT_EQ(At(f, 319, 199), 40);
  const Palette& p = f.palette;
  EXPECT_EQ(p[7], 0xAAAAAAu);
  EXPECT_EQ(p[31], 0xFFFFFFu);
  EXPECT_EQ(p[32], 0x0000FFu);
  EXPECT_EQ(p[40], 0xFF0000u);
  EXPECT_EQ(p[44], 0xFFFF00u);
  EXPECT_EQ(p[48], 0x00FF00u);
  EXPECT_EQ(p[255], 0x000000u);
}

TEST(VgaRender, ColoursComeFromTheDacAsProgramsSetIt) {
  Machine machine{MachineConfig{}};
  Video& video = machine.Add<Video>(machine.memory(), machine.scheduler());
  machine.io().Map(Video::kDacReadIndex, 3, &video);
  machine.PowerOn();
  for (uint8_t v : {uint8_t{0x28}, uint8_t{0x3F}, uint8_t{0x00}, uint8_t{0x10}}) {
    machine.io().Write(v == 0x28 ? Video::kDacWriteIndex : Video::kDacData, v);
  }
  machine.io().Write(Video::kDacReadIndex, 0x28);
  EXPECT_EQ(machine.io().Read(Video::kDacData), 0x3F);
  EXPECT_EQ(machine.io().Read(Video::kDacData), 0x00);
  EXPECT_EQ(machine.io().Read(Video::kDacData), 0x10);
  const Frame f = Render(video.Snapshot(), 0);
  EXPECT_EQ(f.palette[0x28], 0xFF0041u);
  EXPECT_EQ(f.palette[0x27], DefaultPalette()[0x27]);
}

// Reads a PNG back as 0xRRGGBB pixels.
std::vector<uint32_t> DecodePng(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    out.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
  }
  return out;
}

TEST(VgaRender, ThePngHoldsTheFramesColours) {
  ScreenSnapshot s = TextSnapshot(25, true);
  s.cells[0] = 0x4EDB;
  const Frame f = Render(s, 0);
  const std::string path = ::testing::TempDir() + "vga_render_test.png";
  ASSERT_EQ(WritePng(f, path), "");
  int w = 0, h = 0;
  auto pixels = DecodePng(path, w, h);
  ASSERT_EQ(w, f.width);
  ASSERT_EQ(h, f.height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(pixels[i], f.palette[f.pixels[i]]) << "pixel " << i;
  }
  std::remove(path.c_str());
}

TEST(ScreenshotCommand, WritesTheScreenAsAPng) {
  test::Scenario scenario;
  const std::string path = (scenario.DriveC() / "shot.png").string();
  auto r = scenario.Run("until \"C:\\\\>\"\nscreenshot " + path + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  int w = 0, h = 0;
  auto pixels = DecodePng(path, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  // "C" in the top left cell, light grey on black.
  int lit = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) lit += pixels[static_cast<size_t>(y) * w + x] == 0xAAAAAAu;
  }
  EXPECT_GT(lit, 8);
}

TEST(ScreenshotCommand, ReportsAFileItCannotWrite) {
  test::Scenario scenario;
  auto r = scenario.Run("until \"C:\\\\>\"\nscreenshot /nonexistent-dir/shot.png\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("cannot write /nonexistent-dir/shot.png"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace pc::console::web
