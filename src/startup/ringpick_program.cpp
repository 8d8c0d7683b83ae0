#include "startup/ringpick_program.h"

#include "pc/runtime/runtime.h"
#include "startup/image_layout.h"

namespace ringpick {

namespace {

// Stands in until start-up and installation land.
class PendingRingPick : public pc::Program {
 public:
  explicit PendingRingPick(const pc::ProgramRun& run) : run_(run) {}
  void Main() override {
    pc::Runtime rt(run_.machine, run_.psp, run_.psp + layout::kDataParas, 0x2000);
    rt.Start();
    rt.WriteLine("RingPick is not built into this PC yet.");
    rt.Halt(0);
  }

 private:
  pc::ProgramRun run_;
};

}  // namespace

pc::ProgramSpec RingPickProgramSpec() {
  pc::ProgramSpec spec;
  spec.name = "RINGPICK";
  spec.loadParagraphs = layout::kDataParas + 0x200 - 0x10;
  spec.stackBytes = 0x4000;
  spec.minExtraParagraphs = 0x400;
  spec.description = "RingPick 2.0 pop-up dialer";
  spec.create = [](const pc::ProgramRun& run) { return std::make_unique<PendingRingPick>(run); };
  return spec;
}

}  // namespace ringpick
