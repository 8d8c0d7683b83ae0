// MORE: standard input to standard output a screen at a time, as in
// "TYPE README.TXT | MORE" or "MORE < README.TXT". At a full screen it shows
// "-- More --" and waits for a key through interrupt 16h, since standard
// input is the text, not the keyboard; Ctrl+C there ends it.
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::programs {

namespace {

constexpr uint16_t kChunk = 512;
constexpr uint16_t kDataBytes = DataBytesFor(kChunk);
constexpr std::string_view kMore = "-- More --";

class More : public Program {
 public:
  explicit More(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  void Main() override {
    rt_.Start();
    TextScreen screen = ReadTextScreen(rt_.memory());
    FarPtr buffer = rt_.DataAt(Runtime::ProgramDataOffset());
    int lines = 0, column = 0;
    while (true) {
      DosResult r = rt_.Read(0, buffer, kChunk);
      if (!r.Ok() || r.ax == 0) break;
      std::string text;
      for (uint16_t i = 0; i < r.ax; ++i) {
        char ch = static_cast<char>(rt_.memory().Read8(buffer.ToLinear() + i));
        if (ch == '\x1A') {  // the end of a text
          rt_.Write(text);
          rt_.Halt(0);
        }
        text.push_back(ch);
        if (ch == '\n') {
          ++lines;
          column = 0;
        } else if (ch == '\r') {
          column = 0;
        } else if (ch == '\t') {
          column = (column + 8) & ~7;
        } else if (++column == screen.columns) {
          ++lines;
          column = 0;
        }
        if (lines < screen.rows - 1) continue;
        rt_.Write(text);
        text.clear();
        WaitAtFullScreen();
        lines = 0;
      }
      rt_.Write(text);
    }
    rt_.Halt(0);
  }

 private:
  void WaitAtFullScreen() {
    rt_.Write(kMore);
    rt_.cpu().r.ax = 0x0000;
    rt_.cpu().Int(0x16);
    if (rt_.cpu().r.AL() == 0x03) {
      rt_.WriteLine("^C");
      rt_.Halt(0);
    }
    rt_.Write("\r" + std::string(kMore.size(), ' ') + "\r");
  }

  Runtime rt_;
};

}  // namespace

ProgramSpec MoreProgramSpec() {
  ProgramSpec programSpec = MakeSpec("MORE", kDataBytes, "shows its input a screen at a time");
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<More>(run); };
  return programSpec;
}

}  // namespace pc::programs
