#include "console/web/web_wire.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/web/vga_font.h"

namespace pc::console::web {
namespace {

void PutU16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, int64_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The rows [first, last) of `count` that differ between two row-major
// tables of `width` entries each; all of them when `sizeChanged`.
template <typename T>
std::optional<std::pair<int, int>> ChangedRows(const std::vector<T>& sent,
                                               const std::vector<T>& now, int width, int count,
                                               bool sizeChanged) {
  int first = 0, last = count;
  if (sizeChanged) return std::pair{first, last};
  const auto w = static_cast<size_t>(width);
  auto same = [&](int row) {
    return std::equal(now.begin() + row * w, now.begin() + (row + 1) * w, sent.begin() + row * w);
  };
  while (first < last && same(first)) ++first;
  while (last > first && same(last - 1)) --last;
  if (first == last) return std::nullopt;
  return std::pair{first, last};
}

std::optional<std::vector<uint8_t>> PixelsMessage(const Frame* sent, const Frame& now) {
  const bool resized = !sent || sent->width != now.width || sent->height != now.height;
  auto rows =
      ChangedRows(sent ? sent->pixels : now.pixels, now.pixels, now.width, now.height, resized);
  if (!rows) return std::nullopt;
  auto [y0, y1] = *rows;
  std::vector<uint8_t> out{static_cast<uint8_t>(WireKind::Pixels)};
  for (int v : {now.width, now.height, 0, y0, now.width, y1 - y0}) PutU16(out, v);
  out.insert(out.end(), now.pixels.begin() + static_cast<ptrdiff_t>(y0) * now.width,
             now.pixels.begin() + static_cast<ptrdiff_t>(y1) * now.width);
  return out;
}

auto CursorOf(const CellScreen& s) {
  return std::tuple{s.cursorShown, s.cursorRow, s.cursorColumn, s.cursorTop, s.cursorBottom};
}

std::optional<std::vector<uint8_t>> CellsMessage(const CellScreen* sent, const CellScreen& now) {
  const bool resized = !sent || sent->columns != now.columns || sent->rows != now.rows ||
                       sent->cellHeight != now.cellHeight || sent->colour != now.colour;
  auto rows =
      ChangedRows(sent ? sent->cells : now.cells, now.cells, now.columns, now.rows, resized);
  if (!rows && CursorOf(*sent) == CursorOf(now)) return std::nullopt;
  // Only the cursor moved: no rows.
  auto [first, last] = rows.value_or(std::pair{0, 0});
  std::vector<uint8_t> out{static_cast<uint8_t>(WireKind::Cells)};
  PutU16(out, now.columns);
  PutU16(out, now.rows);
  out.push_back(static_cast<uint8_t>(now.cellHeight));
  out.push_back(static_cast<uint8_t>((now.colour ? 1 : 0) | (now.cursorShown ? 2 : 0)));
  PutU16(out, now.cursorRow);
  PutU16(out, now.cursorColumn);
  out.push_back(static_cast<uint8_t>(now.cursorTop));
  out.push_back(static_cast<uint8_t>(now.cursorBottom));
  PutU16(out, first);
  PutU16(out, last - first);
  for (size_t i = static_cast<size_t>(first) * now.columns;
       i < static_cast<size_t>(last) * now.columns; ++i) {
    PutU16(out, now.cells[i]);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> PaletteMessage(const Palette& palette) {
  std::vector<uint8_t> out{static_cast<uint8_t>(WireKind::Palette)};
  for (uint32_t rgb : palette) {
    out.push_back(static_cast<uint8_t>(rgb >> 16));
    out.push_back(static_cast<uint8_t>(rgb >> 8));
    out.push_back(static_cast<uint8_t>(rgb));
  }
  return out;
}

std::optional<std::vector<uint8_t>> PictureMessage(const Picture& sent, const Picture& now) {
  if (const auto* cells = std::get_if<CellScreen>(&now)) {
    return CellsMessage(std::get_if<CellScreen>(&sent), *cells);
  }
  return PixelsMessage(std::get_if<Frame>(&sent), std::get<Frame>(now));
}

std::vector<uint8_t> TablesMessage(int64_t frame) {
  std::vector<uint8_t> out{static_cast<uint8_t>(WireKind::Tables)};
  PutU32(out, frame);
  for (int height : {16, 14, 8}) {
    for (int code = 0; code < 256; ++code) {
      auto rows = GlyphRows(height, static_cast<uint8_t>(code));
      out.insert(out.end(), rows.begin(), rows.end());
    }
  }
  for (bool colour : {true, false}) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      const CellLook look = LookOf(static_cast<uint8_t>(attribute), colour);
      out.push_back(static_cast<uint8_t>(look.foreground | look.background << 4));
      out.push_back(static_cast<uint8_t>((look.underline ? 1 : 0) | (look.blink ? 2 : 0)));
    }
  }
  for (int code = 0; code < 256; ++code) {
    PutU16(out, static_cast<int>(Cp437ToUnicode(static_cast<uint8_t>(code == 0 ? ' ' : code))));
  }
  return out;
}

std::vector<uint8_t> ScreenshotMessage(int64_t frame, const std::vector<uint8_t>& png) {
  std::vector<uint8_t> out{static_cast<uint8_t>(WireKind::Screenshot)};
  PutU32(out, frame);
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace pc::console::web
