#include "startup/ringpick_program.h"

#include "base/image_layout.h"
#include "dialing/audio_prompts.h"
#include "dialing/configuration.h"
#include "dialing/entry_context.h"
#include "dialing/serial_driver.h"
#include "pc/runtime/runtime.h"
#include "resident/resident_manager.h"
#include "startup/installation.h"

namespace ringpick {

namespace {

constexpr uint16_t kDataBytes =
    static_cast<uint16_t>((pc::Runtime::ProgramDataOffset() + sizeof(ProgramData) + 15) & ~15u);
constexpr uint16_t kDataParagraphs = kDataBytes / 16;

class RingPick : public pc::Program {
 public:
  explicit RingPick(const pc::ProgramRun& run) : run_(run) {}

  void Main() override {
    EntryContext entry(ProgramRef{pc::RuntimeLink(run_), run_.psp,
                                  static_cast<uint16_t>(run_.psp + layout::kDataParas),
                                  kDataBytes});
    Context& ctx = entry.ctx();
    pc::Runtime& rt = ctx.runtime;
    rt.Start();
    // The modules start in this order; the resident manager comes last so
    // that its exit handler runs first when the program ends.
    ctx.screen.Init();
    InitSerialDriver(rt);
    InitAudioPrompts(ctx);
    InitConfiguration(rt);
    ResidentManager manager(pc::RuntimeLink(run_), run_.psp);
    manager.StartUp();

    Startup startup(ctx, manager);
    startup.StartupMain();
  }

 private:
  pc::ProgramRun run_;
};

}  // namespace

pc::ProgramSpec RingPickProgramSpec() {
  pc::ProgramSpec programSpec;
  programSpec.name = "RINGPICK";
  // The load module runs from the PSP's end through the data segment.
  programSpec.loadParagraphs = static_cast<uint16_t>(layout::kDataParas + kDataParagraphs - 0x10);
  programSpec.stackBytes = 0x2000;
  programSpec.minExtraParagraphs = 0x400;
  programSpec.description = "RingPick 2.0 pop-up dialer";
  programSpec.create = [](const pc::ProgramRun& run) { return std::make_unique<RingPick>(run); };
  return programSpec;
}

}  // namespace ringpick
