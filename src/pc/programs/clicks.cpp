// CLICKS: shows the mouse cursor and reports each button press, as a mouse
// program of the time does: it resets the driver, sets a user event handler
// (function 0Ch) that keeps the last press in the program's data, and prints
// "Left button at row R, column C" from its main loop. Esc ends it.
#include <algorithm>
#include <string>

#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::programs {

namespace {

struct ClicksData {
  Le16 presses;  // counted by the handler
  Le16 events;   // the last call's event mask, buttons and position
  Le16 buttons;
  Le16 x;
  Le16 y;
};
static_assert(MemoryRecord<ClicksData>);

constexpr uint16_t kDataBytes = DataBytesFor(sizeof(ClicksData));
constexpr uint16_t kPressEvents = 0x2A;  // left, right and middle pressed
constexpr uint16_t kEsc = 0x1B;

class Clicks : public Program {
 public:
  explicit Clicks(const ProgramRun& run) : rt_(MakeRuntime(run, kDataBytes)) {}

  void Main() override {
    rt_.Start();
    Processor& cpu = rt_.cpu();
    if (rt_.GetVector(0x33).IsNull() || Mouse(0x0000) != 0xFFFF) {
      rt_.WriteLine("CLICKS needs a mouse driver (ringpick-pc --mouse).");
      rt_.Halt(1);
    }
    const FarPtr entry = CodeEntry(rt_, 0);
    rt_.RegisterCode(entry, "CLICKS: mouse event handler", Handler());
    cpu.r.cx = kPressEvents;
    cpu.r.dx = entry.offset;
    cpu.r.es = entry.segment;
    Mouse(0x000C);
    Mouse(0x0001);
    rt_.WriteLine("CLICKS: click anywhere on the screen; Esc ends.");
    uint16_t shown = 0;
    for (;;) {
      if (const uint16_t presses = D().presses; presses != shown) {
        shown = presses;
        Report();
      }
      cpu.r.ax = 0x0100;
      cpu.Int(0x16);
      if (cpu.r.ZeroFlag()) continue;
      cpu.r.ax = 0x0000;
      cpu.Int(0x16);
      if (cpu.r.AL() == kEsc) break;
    }
    cpu.r.cx = 0;
    cpu.r.dx = 0;
    cpu.r.es = 0;
    Mouse(0x000C);
    Mouse(0x0000);
    rt_.Halt(0);
  }

 private:
  ClicksData& D() { return rt_.memory().Ref<ClicksData>(rt_.DataAt(Runtime::ProgramDataOffset())); }

  uint16_t Mouse(uint16_t function) {
    rt_.cpu().r.ax = function;
    rt_.cpu().Int(0x33);
    return rt_.cpu().r.ax;
  }

  // The driver's text cells are 8 virtual pixels down and 640 / columns
  // across (16 on 40 columns); the BIOS says how many columns there are.
  void Report() {
    const ClicksData& d = D();
    rt_.cpu().r.ax = 0x0F00;
    rt_.cpu().Int(0x10);
    const int cellPixels = 640 / std::max<int>(rt_.cpu().r.AH(), 1);
    const char* button = d.events & 0x02 ? "Left" : d.events & 0x08 ? "Right" : "Middle";
    rt_.WriteLine(std::string(button) + " button at row " + std::to_string(d.y / 8 + 1) +
                  ", column " + std::to_string(d.x / cellPixels + 1) + " (buttons held " +
                  std::to_string(d.buttons) + ")");
  }

  // Runs from the driver's interrupt: it only notes what the registers say.
  ProgramCode Handler() {
    Memory* memory = &rt_.memory();
    const Linear data = rt_.DataAt(Runtime::ProgramDataOffset()).ToLinear();
    return [memory, data](Processor& cpu) {
      ClicksData& d = memory->Ref<ClicksData>(data);
      d.presses = static_cast<uint16_t>(d.presses + 1);
      d.events = cpu.r.ax;
      d.buttons = cpu.r.bx;
      d.x = cpu.r.cx;
      d.y = cpu.r.dx;
    };
  }

  Runtime rt_;
};

}  // namespace

ProgramSpec ClicksProgramSpec() {
  ProgramSpec programSpec = MakeSpec("CLICKS", kDataBytes, "mouse demo: reports button presses");
  programSpec.create = [](const ProgramRun& run) { return std::make_unique<Clicks>(run); };
  return programSpec;
}

}  // namespace pc::programs
