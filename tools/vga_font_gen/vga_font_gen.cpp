// Builds the PC's text-mode fonts at build time from PC fonts that draw the
// code pages as the VGA does (console-data's default8x16 with its Unicode
// table, and its cp865 and cp850 fonts in code-page order): each of the 256
// code page 437 codes gets the glyph of its Unicode character from the first
// font of its cell height that has the character. Only a character none of
// them has takes the Unifont glyph scaled to the cell (Unifont is 16 rows:
// 14-row cells drop its blank top and bottom row, 8-row cells take every
// other row, the half that keeps more of the glyph; 16-column glyphs fold
// pairs of columns). Fonts made for other character sets (console-setup's
// Uni2) are not used: they draw double box lines, pointers and some Greek
// letters with the glyphs of look-alikes.
//
// usage: vga_font_gen OUT.cpp UNIFONT.hex HEIGHT=FONT.psf.gz[@CODEPAGE]...
//   CODEPAGE (437, 850, 865) names the order of a font without a Unicode
//   table; the fonts of one height are tried in the order given.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace {

using Glyph = std::vector<uint8_t>;  // one byte a row, bit 7 the leftmost pixel
using GlyphMap = std::map<char32_t, Glyph>;

// Code page 850's upper half, for its fonts in code-page order.
constexpr char32_t kCp850High[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',      U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',      U'ù', U'ÿ', U'Ö', U'Ü', U'ø', U'£', U'Ø',
    U'×', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',      U'ª', U'º', U'¿', U'®', U'¬', U'½', U'¼',
    U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'Á', U'Â', U'À', U'©', U'╣', U'║', U'╗',
    U'╝', U'¢', U'¥', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'ã', U'Ã', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'¤', U'ð', U'Ð', U'Ê',      U'Ë', U'È', U'ı', U'Í', U'Î', U'Ï', U'┘',
    U'┌', U'█', U'▄', U'¦', U'Ì', U'▀', U'Ó', U'ß',      U'Ô', U'Ò', U'õ', U'Õ', U'µ', U'þ', U'Þ',
    U'Ú', U'Û', U'Ù', U'ý', U'Ý', U'¯', U'´', U'\u00AD', U'±', U'‗', U'¾', U'¶', U'§', U'÷', U'¸',
    U'°', U'¨', U'·', U'¹', U'³', U'²', U'■', U'\u00A0',
};

// The character at `code` of a font in code-page order.
char32_t CodePageChar(int codePage, uint8_t code) {
  if (codePage == 850 && code >= 0x80) return kCp850High[code - 0x80];
  if (codePage == 865) {
    // Code page 865 is 437 with the Nordic letters in place of three signs.
    if (code == 0x9B) return U'ø';
    if (code == 0x9D) return U'Ø';
    if (code == 0xAF) return U'¤';
  }
  return pc::console::Cp437ToUnicode(code);
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "vga_font_gen: %s\n", why.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadGzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) Die("cannot read " + path);
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  gzclose(f);
  return data;
}

// PSF version 1: a Unicode table (16-bit entries, FFFEh starting a
// combining sequence, skipped; FFFFh ending a glyph's list), or, with
// `codePage` set, glyphs in that code page's order.
GlyphMap ReadPsf1(const std::string& path, int codePage, int& height) {
  std::vector<uint8_t> d = ReadGzip(path);
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) Die(path + " is not a PSF1 font");
  const int glyphs = (d[2] & 0x01) ? 512 : 256;
  height = d[3];
  size_t table = 4 + static_cast<size_t>(glyphs) * height;
  if (d.size() < table) Die(path + " is cut short");
  auto rows = [&](int g) {
    const uint8_t* at = &d[4 + static_cast<size_t>(g) * height];
    return Glyph(at, at + height);
  };
  GlyphMap map;
  if (codePage != 0) {
    for (int g = 0; g < 256; ++g)
      map.emplace(CodePageChar(codePage, static_cast<uint8_t>(g)), rows(g));
    return map;
  }
  if (!(d[2] & 0x06)) Die(path + " has no Unicode table: name its code page");
  size_t at = table;
  for (int g = 0; g < glyphs && at + 1 < d.size(); ++g) {
    bool sequence = false;
    while (at + 1 < d.size()) {
      uint16_t u = static_cast<uint16_t>(d[at] | d[at + 1] << 8);
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) sequence = true;
      if (sequence) continue;
      map.emplace(u, rows(g));
    }
  }
  return map;
}

// Unifont's .hex lines: CODE:32 hex digits (8x16) or 64 (16x16).
std::map<char32_t, std::string> ReadUnifont(const std::string& path) {
  std::ifstream in(path);
  if (!in) Die("cannot read " + path);
  std::map<char32_t, std::string> map;
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    char32_t u = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    if (u < 0x10000) map.emplace(u, line.substr(colon + 1));
  }
  return map;
}

Glyph UnifontGlyph(const std::string& hex, int height) {
  const bool wide = hex.size() == 64;
  std::array<uint8_t, 16> rows{};
  for (int r = 0; r < 16; ++r) {
    if (wide) {
      unsigned v = static_cast<unsigned>(std::stoul(hex.substr(r * 4, 4), nullptr, 16));
      uint8_t folded = 0;
      for (int c = 0; c < 8; ++c) {
        if (v & (0xC000u >> (2 * c))) folded |= static_cast<uint8_t>(0x80 >> c);
      }
      rows[r] = folded;
    } else {
      rows[r] = static_cast<uint8_t>(std::stoul(hex.substr(r * 2, 2), nullptr, 16));
    }
  }
  Glyph g;
  if (height == 16) g.assign(rows.begin(), rows.end());
  if (height == 14) g.assign(rows.begin() + 1, rows.end() - 1);
  if (height == 8) {
    // Every other row, even or odd, whichever keeps more of the glyph.
    int lit[2] = {0, 0};
    for (int r = 0; r < 16; ++r) lit[r % 2] += std::popcount(rows[r]);
    for (int r = lit[1] > lit[0] ? 1 : 0; r < 16; r += 2) g.push_back(rows[r]);
  }
  return g;
}

}  // namespace

struct FontFile {
  int height;
  std::string path;
  int codePage;  // 0: the font's own Unicode table
};

// "HEIGHT=PATH[@CODEPAGE]"
FontFile ParseFontArg(const std::string& arg) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos) Die("not HEIGHT=FONT: " + arg);
  FontFile f{std::atoi(arg.substr(0, eq).c_str()), arg.substr(eq + 1), 0};
  if (auto atSign = f.path.rfind('@'); atSign != std::string::npos) {
    f.codePage = std::atoi(f.path.substr(atSign + 1).c_str());
    f.path.resize(atSign);
    if (f.codePage != 437 && f.codePage != 850 && f.codePage != 865)
      Die("unknown code page: " + arg);
  }
  if (f.height != 16 && f.height != 14 && f.height != 8) Die("no such cell height: " + arg);
  return f;
}

int main(int argc, char** argv) {
  if (argc < 5) Die("usage: vga_font_gen OUT.cpp UNIFONT.hex HEIGHT=FONT.psf.gz[@CODEPAGE]...");
  auto unifont = ReadUnifont(argv[2]);
  std::vector<FontFile> files;
  for (int i = 3; i < argc; ++i) files.push_back(ParseFontArg(argv[i]));
  std::ostringstream out;
  out << "// Generated by vga_font_gen from PC fonts and Unifont.\n"
         "#include \"console/web/vga_font.h\"\n\nnamespace pc::console::web {\n";
  std::string report;
  for (int height : {16, 14, 8}) {
    std::vector<GlyphMap> fonts;
    for (const FontFile& f : files) {
      if (f.height != height) continue;
      int found = 0;
      fonts.push_back(ReadPsf1(f.path, f.codePage, found));
      if (found != height) Die(f.path + " is not " + std::to_string(height) + " rows high");
    }
    int fromUnifont = 0;
    out << "const uint8_t kVgaFont" << height << "[256 * " << height << "] = {\n";
    for (int code = 0; code < 256; ++code) {
      const char32_t u = pc::console::Cp437ToUnicode(static_cast<uint8_t>(code));
      // Some fonts map a character they cannot draw to an empty glyph.
      const bool blank = u == U' ' || u == U'\u00A0';
      auto drawn = [&](const Glyph& g) {
        return blank || std::any_of(g.begin(), g.end(), [](uint8_t r) { return r != 0; });
      };
      Glyph glyph;
      for (const GlyphMap& font : fonts) {
        if (auto it = font.find(u); it != font.end() && drawn(it->second)) {
          glyph = it->second;
          break;
        }
      }
      if (glyph.empty()) {
        auto it = unifont.find(u);
        if (it == unifont.end()) Die("no glyph for code " + std::to_string(code));
        glyph = UnifontGlyph(it->second, height);
        ++fromUnifont;
      }
      out << "   ";
      for (uint8_t row : glyph) out << " " << static_cast<int>(row) << ",";
      out << "\n";
    }
    out << "};\n";
    report +=
        " " + std::to_string(height) + " rows: " + std::to_string(fromUnifont) + " from Unifont;";
  }
  out << "\n}  // namespace pc::console::web\n";
  std::ofstream file(argv[1]);
  file << out.str();
  if (!file) Die(std::string("cannot write ") + argv[1]);
  std::printf("vga_font_gen:%s\n", report.c_str());
  return 0;
}
