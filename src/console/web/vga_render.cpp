#include "console/web/vga_render.h"

#include <png.h>

#include <algorithm>

#include <cstdio>
#include <memory>

#include "console/cell_style.h"
#include "console/web/vga_font.h"

namespace pc::console::web {
namespace {

constexpr int kCellWidth = 8;
constexpr uint8_t kMonoNormal = 7;
constexpr uint8_t kMonoIntense = 15;

Palette FromDac(const std::array<uint8_t, 768>& dac) {
  Palette p{};
  auto eight = [](uint8_t v) { return static_cast<uint32_t>((v & 0x3F) << 2 | (v & 0x3F) >> 4); };
  for (size_t i = 0; i < p.size(); ++i) {
    p[i] = eight(dac[i * 3]) << 16 | eight(dac[i * 3 + 1]) << 8 | eight(dac[i * 3 + 2]);
  }
  return p;
}

void FillRect(Frame& f, int x, int y, int w, int h, uint8_t colour) {
  for (int yy = y; yy < y + h; ++yy) {
    std::fill_n(f.pixels.begin() + static_cast<ptrdiff_t>(yy) * f.width + x, w, colour);
  }
}

}  // namespace

const Palette& DefaultPalette() {
  static const Palette palette = FromDac(Video::DefaultDac());
  return palette;
}

CellLook LookOf(uint8_t attribute, bool colour) {
  if (colour) {
    CellStyle s = StyleFor(attribute, Adapter::Colour, 16);
    return {static_cast<uint8_t>(s.foreground), static_cast<uint8_t>(s.background), false, s.blink};
  }
  CellStyle s = StyleFor(attribute, Adapter::Mono, 16);
  const uint8_t bright = s.bold ? kMonoIntense : kMonoNormal;
  if (s.invisible) return {0, 0, false, false};
  if (s.reverse) return {0, kMonoNormal, false, s.blink};
  return {bright, 0, s.underline, s.blink};
}

int CellHeight(const ScreenSnapshot& screen) {
  if (screen.rows > 25) return 8;
  return screen.colour ? 16 : 14;
}

Picture PictureOf(const ScreenSnapshot& screen) {
  if (!screen.textMode) {
    Frame f;
    f.palette = FromDac(screen.dac);
    f.width = Video::kGraphicsWidth;
    f.height = Video::kGraphicsHeight;
    f.pixels = screen.pixels;
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    return f;
  }
  CellScreen c;
  c.palette = FromDac(screen.dac);
  c.columns = screen.columns;
  c.rows = screen.rows;
  c.cellHeight = CellHeight(screen);
  c.colour = screen.colour;
  c.cells = screen.cells;
  c.cells.resize(static_cast<size_t>(c.columns) * c.rows, 0x0720);
  int start = screen.cursorStart, end = screen.cursorEnd;
  const int ch = c.cellHeight;
  // Shapes set for the 8-line cell are scaled to taller cells, as the VGA
  // BIOS emulates them.
  if (ch > 8 && end < 8) {
    start = start * ch / 8;
    end = (end + 1) * ch / 8 - 1;
  }
  end = std::min(end, ch - 1);
  const int row = screen.cursorRow - 1, col = screen.cursorColumn - 1;
  if (screen.cursorVisible && start <= end && row >= 0 && row < c.rows && col >= 0 &&
      col < c.columns) {
    c.cursorShown = true;
    c.cursorRow = row;
    c.cursorColumn = col;
    c.cursorTop = start;
    c.cursorBottom = end;
  }
  return c;
}

const Palette& PaletteOf(const Picture& picture) {
  return std::visit([](const auto& p) -> const Palette& { return p.palette; }, picture);
}

int64_t FrameAt(Micros now) {
  return static_cast<int64_t>(now / Video::kFrameUs);
}

namespace {

Frame Draw(const CellScreen& screen, int64_t frame) {
  Frame f;
  f.palette = screen.palette;
  const int ch = screen.cellHeight;
  f.width = screen.columns * kCellWidth;
  f.height = screen.rows * ch;
  f.pixels.assign(static_cast<size_t>(f.width) * f.height, 0);
  const bool cursorPhase = (frame / 8) % 2 == 0;
  const bool textPhase = (frame / 16) % 2 == 0;
  for (int row = 0; row < screen.rows; ++row) {
    for (int col = 0; col < screen.columns; ++col) {
      const uint16_t cell = screen.cells[static_cast<size_t>(row) * screen.columns + col];
      CellLook c = LookOf(static_cast<uint8_t>(cell >> 8), screen.colour);
      if (c.blink && !textPhase) c.foreground = c.background;
      auto glyph = GlyphRows(ch, static_cast<uint8_t>(cell));
      const int x0 = col * kCellWidth, y0 = row * ch;
      for (int y = 0; y < ch; ++y) {
        uint8_t bits = glyph[static_cast<size_t>(y)];
        if (c.underline && y == ch - 1) bits = 0xFF;
        uint8_t* out = &f.pixels[static_cast<size_t>(y0 + y) * f.width + x0];
        for (int x = 0; x < kCellWidth; ++x)
          out[x] = (bits & (0x80 >> x)) ? c.foreground : c.background;
      }
    }
  }
  if (screen.cursorShown && cursorPhase) {
    const uint16_t cell =
        screen.cells[static_cast<size_t>(screen.cursorRow) * screen.columns + screen.cursorColumn];
    const uint8_t fg = LookOf(static_cast<uint8_t>(cell >> 8), screen.colour).foreground;
    FillRect(f, screen.cursorColumn * kCellWidth, screen.cursorRow * ch + screen.cursorTop,
             kCellWidth, screen.cursorBottom - screen.cursorTop + 1, fg);
  }
  return f;
}

}  // namespace

Frame Render(const Picture& picture, int64_t frame) {
  if (const auto* cells = std::get_if<CellScreen>(&picture)) return Draw(*cells, frame);
  return std::get<Frame>(picture);
}

Frame Render(const ScreenSnapshot& screen, Micros now) {
  return Render(PictureOf(screen), FrameAt(now));
}

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

bool Encode(const Frame& frame, png_rw_ptr write, void* target) {
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!w.png) return false;
  w.info = png_create_info_struct(w.png);
  if (!w.info) return false;
  std::vector<uint8_t> row(static_cast<size_t>(frame.width) * 3);
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, target, write, nullptr);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t rgb = frame.palette[frame.pixels[static_cast<size_t>(y) * frame.width + x]];
      row[x * 3] = static_cast<uint8_t>(rgb >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb);
    }
    png_write_row(w.png, row.data());
  }
  png_write_end(w.png, nullptr);
  return true;
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

std::vector<uint8_t> EncodePng(const Frame& frame) {
  std::vector<uint8_t> bytes;
  if (!Encode(frame, AppendBytes, &bytes)) return {};
  return bytes;
}

std::string WritePng(const Frame& frame, const std::string& path) {
  std::vector<uint8_t> bytes = EncodePng(frame);
  if (bytes.empty()) return "cannot encode the screenshot";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return "cannot write " + path;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return "cannot write " + path;
  }
  return {};
}

}  // namespace pc::console::web
