// VIEW FILE: a full-screen text viewer.
//
// Loads the file into its heap with an index of line starts, draws straight
// into text video memory and waits for keys through interrupt 16h function
// 00h (so a resident program's keyboard hook sees it waiting). Arrows,
// PgUp/PgDn, Home and End scroll; Esc leaves and puts the screen back.
#include <algorithm>
#include <cstddef>
#include <string>

#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"
#include "pc/runtime/short_string.h"

namespace pc::programs {

namespace {

constexpr uint16_t kMaxTextBytes = 0xA000;
// Kept free for the line index and the saved screen.
constexpr uint32_t kReserveBytes = 0x6000;
constexpr uint16_t kMaxLines = 0x2000;
constexpr uint8_t kTextAttribute = 0x07;
constexpr uint8_t kBarAttribute = 0x70;

struct ViewData {
  FarPtrField text;
  Le16 textBytes;
  FarPtrField lines;  // Le16 offsets of each line's start
  Le16 lineCount;
  Le16 top;   // first line shown
  Le16 left;  // first column shown
  FarPtrField savedScreen;
  Le16 savedScreenBytes;
  Le16 savedCursor;       // row, column
  Le16 savedCursorShape;  // start, end scan line
  uint8_t cut;            // the file was longer than what was loaded
  ShortString<79> name;
};
static_assert(MemoryRecord<ViewData>);

constexpr uint16_t kDataBytes = DataBytesFor(sizeof(ViewData));

enum Scan : uint8_t {
  kEsc = 0x01,
  kHome = 0x47,
  kUp = 0x48,
  kPgUp = 0x49,
  kLeft = 0x4B,
  kRight = 0x4D,
  kEnd = 0x4F,
  kDown = 0x50,
  kPgDn = 0x51,
};

class View : public Program {
 public:
  explicit View(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  void Main() override {
    rt_.Start();
    if (rt_.ParamCount() < 1) {
      rt_.WriteLine("Syntax: VIEW FILE");
      rt_.Halt(1);
    }
    std::string name = ToUpper(rt_.ParamStr(1));
    D().name = name;
    if (!Load(name)) rt_.Halt(1);
    SaveScreen();
    while (true) {
      Draw();
      uint16_t key = ReadKey();
      if (!Move(key)) break;
    }
    RestoreScreen();
    rt_.Halt(0);
  }

 private:
  ViewData& D() { return rt_.memory().Ref<ViewData>(rt_.DataAt(Runtime::ProgramDataOffset())); }
  Memory& memory() { return rt_.memory(); }
  Processor& cpu() { return rt_.cpu(); }

  bool Load(const std::string& name) {
    DosResult open = rt_.Open(name, 0);
    if (!open.Ok()) {
      rt_.WriteLine(open.ax == 5 ? "Access denied - " + name : "File not found - " + name);
      return false;
    }
    uint16_t handle = open.ax;
    uint32_t size = 0;
    rt_.Seek(handle, 2, 0, &size);
    rt_.Seek(handle, 0, 0);
    uint32_t room =
        rt_.MaxAvail() > 2 * kReserveBytes ? rt_.MaxAvail() - kReserveBytes : rt_.MaxAvail() / 2;
    uint16_t bytes = static_cast<uint16_t>(std::min<uint32_t>({size, kMaxTextBytes, room}));
    ViewData& d = D();
    d.cut = bytes < size;
    FarPtr text = rt_.GetMem(bytes ? bytes : 1);
    if (text.IsNull()) {
      rt_.Close(handle);
      rt_.WriteLine("Not enough memory");
      return false;
    }
    DosResult r = rt_.Read(handle, text, bytes);
    rt_.Close(handle);
    if (!r.Ok()) {
      rt_.WriteLine("Read error - " + name);
      return false;
    }
    bytes = r.ax;
    // A text file ends at its first Ctrl-Z.
    for (uint16_t i = 0; i < bytes; ++i) {
      if (memory().Read8(text.Plus(i)) == 0x1A) {
        bytes = i;
        break;
      }
    }
    d.text = text;
    d.textBytes = bytes;

    uint16_t count = 1;
    for (uint16_t i = 0; i < bytes && count < kMaxLines; ++i) {
      if (memory().Read8(text.Plus(i)) == '\n' && i + 1 < bytes) ++count;
    }
    FarPtr lines = rt_.GetMem(static_cast<uint16_t>(count * 2));
    if (lines.IsNull()) {
      rt_.WriteLine("Not enough memory");
      return false;
    }
    uint16_t n = 0;
    memory().Write16(lines, 0);
    for (uint16_t i = 0; i < bytes && n + 1 < count; ++i) {
      if (memory().Read8(text.Plus(i)) == '\n') {
        ++n;
        memory().Write16(lines.Plus(static_cast<uint16_t>(n * 2)), static_cast<uint16_t>(i + 1));
      }
    }
    if (count == kMaxLines) d.cut = 1;
    d.lines = lines;
    d.lineCount = count;
    d.top = 0;
    d.left = 0;
    return true;
  }

  void Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    cpu().r.ax = ax;
    cpu().r.bx = bx;
    cpu().r.cx = cx;
    cpu().r.dx = dx;
    cpu().Int(0x10);
  }

  void SaveScreen() {
    TextScreen s = ReadTextScreen(memory());
    uint16_t bytes = static_cast<uint16_t>(s.rows * s.columns * 2);
    FarPtr saved = rt_.GetMem(bytes);
    ViewData& d = D();
    d.savedScreen = saved;
    d.savedScreenBytes = saved.IsNull() ? 0 : bytes;
    if (!saved.IsNull()) {
      for (uint16_t i = 0; i < bytes; ++i) {
        memory().Write8(saved.Plus(i), memory().Read8(FarPtr{i, s.segment}));
      }
    }
    Video(0x0300);
    d.savedCursor = cpu().r.dx;
    d.savedCursorShape = cpu().r.cx;
    Video(0x0100, 0, 0x2000);  // no cursor while viewing
  }

  void RestoreScreen() {
    TextScreen s = ReadTextScreen(memory());
    ViewData& d = D();
    FarPtr saved = d.savedScreen;
    if (!saved.IsNull()) {
      for (uint16_t i = 0; i < d.savedScreenBytes; ++i) {
        memory().Write8(FarPtr{i, s.segment}, memory().Read8(saved.Plus(i)));
      }
    } else {
      Video(0x0600, 0x0700, 0, static_cast<uint16_t>(((s.rows - 1) << 8) | (s.columns - 1)));
    }
    Video(0x0100, 0, d.savedCursorShape);
    Video(0x0200, 0, 0, saved.IsNull() ? 0 : uint16_t{d.savedCursor});
  }

  uint16_t ReadKey() {
    cpu().r.ax = 0x0000;
    cpu().Int(0x16);
    return cpu().r.ax;
  }

  int PageRows() { return std::max(1, ReadTextScreen(memory()).rows - 2); }

  // Applies a key; false when it leaves.
  bool Move(uint16_t key) {
    ViewData& d = D();
    int top = d.top, left = d.left;
    int page = PageRows();
    int last = std::max(0, int{d.lineCount} - page);
    uint8_t scan = static_cast<uint8_t>(key >> 8), ch = static_cast<uint8_t>(key);
    if (ch == 0x1B || scan == kEsc) return false;
    switch (scan) {
      case kUp:
        --top;
        break;
      case kDown:
        ++top;
        break;
      case kPgUp:
        top -= page;
        break;
      case kPgDn:
        top += page;
        break;
      case kHome:
        top = 0;
        left = 0;
        break;
      case kEnd:
        top = last;
        break;
      case kLeft:
        left -= 8;
        break;
      case kRight:
        left += 8;
        break;
      default:
        break;
    }
    d.top = static_cast<uint16_t>(std::clamp(top, 0, last));
    d.left = static_cast<uint16_t>(std::clamp(left, 0, 255));
    return true;
  }

  void PutRow(const TextScreen& s, int row, const std::string& text, uint8_t attribute) {
    for (int col = 0; col < s.columns; ++col) {
      uint16_t at = static_cast<uint16_t>((row * s.columns + col) * 2);
      char c = col < static_cast<int>(text.size()) ? text[static_cast<size_t>(col)] : ' ';
      memory().Write8(FarPtr{at, s.segment}, static_cast<uint8_t>(c));
      memory().Write8(FarPtr{static_cast<uint16_t>(at + 1), s.segment}, attribute);
    }
  }

  // Line `n` with tabs spread to every eighth column, without its CR LF.
  std::string LineText(uint16_t n) {
    ViewData& d = D();
    FarPtr text = d.text, lines = d.lines;
    uint16_t start = memory().Read16(lines.Plus(static_cast<uint16_t>(n * 2)));
    uint16_t end = n + 1 < d.lineCount
                       ? memory().Read16(lines.Plus(static_cast<uint16_t>(n * 2 + 2)))
                       : uint16_t{d.textBytes};
    std::string out;
    for (uint16_t i = start; i < end; ++i) {
      uint8_t c = memory().Read8(text.Plus(i));
      if (c == '\r' || c == '\n') continue;
      if (c == '\t') {
        do out.push_back(' ');
        while (out.size() % 8 != 0);
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
    return out;
  }

  void Draw() {
    TextScreen s = ReadTextScreen(memory());
    ViewData& d = D();
    int page = PageRows();
    int first = d.top + 1;
    int lastShown = std::min<int>(d.top + page, d.lineCount);
    std::string title = " VIEW  " + d.name.Str();
    std::string where = "Lines " + std::to_string(first) + "-" + std::to_string(lastShown) +
                        " of " + std::to_string(d.lineCount) + (d.cut ? " (cut)" : "") + " ";
    std::string bar = title;
    if (static_cast<int>(bar.size() + where.size()) < s.columns) {
      bar += std::string(static_cast<size_t>(s.columns) - bar.size() - where.size(), ' ');
    }
    bar += where;
    PutRow(s, 0, bar, kBarAttribute);
    for (int row = 0; row < page; ++row) {
      int n = d.top + row;
      std::string text = n < d.lineCount ? LineText(static_cast<uint16_t>(n)) : std::string();
      text = d.left < text.size() ? text.substr(d.left) : std::string();
      PutRow(s, row + 1, text, kTextAttribute);
    }
    PutRow(s, s.rows - 1, " \x18\x19 PgUp PgDn Home End scroll   \x1B\x1A sideways   Esc leaves",
           kBarAttribute);
  }

  Runtime rt_;
};

}  // namespace

ProgramSpec ViewProgramSpec() {
  ProgramSpec programSpec = MakeSpec("VIEW", kDataBytes, "full-screen text viewer");
  programSpec.stackBytes = 0x1000;
  programSpec.minExtraParagraphs = 0x0400;  // 16 KB of heap at least
  programSpec.maxExtraParagraphs = 0x1400;  // 80 KB: text, line index, saved screen
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<View>(run); };
  return programSpec;
}

}  // namespace pc::programs
