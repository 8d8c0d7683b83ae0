// GRAPH: switches to the 320x200 256-colour mode 13h, draws colour bands
// and a frame straight into video memory at A000h, waits for a key through
// interrupt 16h and goes back to the text mode it found (with its 43 or 50
// rows). A pop-up program must refuse to open over it.
#include <cstdlib>

#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::programs {

namespace {

struct GraphData {
  uint8_t previousMode;
  uint8_t previousRows;
};
static_assert(MemoryRecord<GraphData>);

constexpr uint16_t kDataBytes = DataBytesFor(sizeof(GraphData));
constexpr uint16_t kVideoSegment = 0xA000;
constexpr int kWidth = 320;
constexpr int kHeight = 200;

class Graph : public Program {
 public:
  explicit Graph(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  void Main() override {
    rt_.Start();
    GraphData& d = D();
    TextScreen before = ReadTextScreen(rt_.memory());
    d.previousRows = static_cast<uint8_t>(before.rows);
    Video(0x0F00);
    d.previousMode = static_cast<uint8_t>(rt_.cpu().r.AL() & 0x7F);

    Video(0x0013);
    Draw();
    rt_.cpu().r.ax = 0x0000;
    rt_.cpu().Int(0x16);

    // The text mode it found, with its rows: 350 scan lines for 43, 400 for
    // 25 and 50, then the 8x8 font for 43 or 50.
    uint8_t rows = D().previousRows;
    if (rows != 25) {
      rt_.cpu().r.ax = rows == 43 ? 0x1201 : 0x1202;
      rt_.cpu().r.bx = 0x0030;
      rt_.cpu().Int(0x10);
    }
    Video(D().previousMode);
    if (rows > 25) Video(0x1112);
    rt_.Halt(0);
  }

 private:
  GraphData& D() { return rt_.memory().Ref<GraphData>(rt_.DataAt(Runtime::ProgramDataOffset())); }

  void Video(uint16_t ax) {
    rt_.cpu().r.ax = ax;
    rt_.cpu().r.bx = 0;
    rt_.cpu().Int(0x10);
  }

  void Pixel(int x, int y, uint8_t colour) {
    rt_.memory().Write8(FarPtr{static_cast<uint16_t>(y * kWidth + x), kVideoSegment}, colour);
  }

  void Draw() {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Sixteen bands of the default palette, shaded towards the centre.
        int band = x * 16 / kWidth;
        int dy = std::abs(y - kHeight / 2);
        uint8_t colour = static_cast<uint8_t>(dy < 60 ? 32 + (band + dy / 8) % 72 : band);
        bool frame = x < 4 || x >= kWidth - 4 || y < 4 || y >= kHeight - 4;
        Pixel(x, y, frame ? 15 : colour);
      }
    }
  }

  Runtime rt_;
};

}  // namespace

ProgramSpec GraphProgramSpec() {
  ProgramSpec programSpec = MakeSpec("GRAPH", kDataBytes, "graphics screen demo");
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<Graph>(run); };
  return programSpec;
}

}  // namespace pc::programs
