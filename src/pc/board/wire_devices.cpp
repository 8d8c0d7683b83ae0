#include "pc/board/wiring.h"
#include "pc/devices/cmos_clock.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/pic8259.h"
#include "pc/devices/pit8254.h"
#include "pc/devices/port_b.h"
#include "pc/devices/video.h"

namespace pc {

// The board's table of the devices on the system board: ports and IRQs.
void WireDevices(Machine& m) {
  auto& pic = m.Add<Pic8259>();
  m.io().Map(Pic8259::kCommandPort, 2, &pic);
  m.cpu().SetInterruptController(&pic);

  auto& pit = m.Add<Pit8254>(m.scheduler(), m.log(), [&pic](bool level) { pic.SetLine(0, level); });
  m.io().Map(Pit8254::kFirstPort, 4, &pit);

  auto& keyboard =
      m.Add<KeyboardController>(m.scheduler(), [&pic](bool level) { pic.SetLine(1, level); });
  m.io().Map(KeyboardController::kDataPort, 1, &keyboard);
  m.io().Map(KeyboardController::kStatusPort, 1, &keyboard);

  auto& portB = m.Add<PortB>(m.scheduler(), pit, keyboard);
  m.io().Map(PortB::kPort, 1, &portB);

  auto& clock = m.Add<CmosClock>(m.scheduler(), m.config());
  m.io().Map(CmosClock::kIndexPort, 2, &clock);

  auto& video = m.Add<Video>(m.memory(), m.scheduler());
  m.io().Map(Video::kColourCrtc, 2, &video);
  m.io().Map(Video::kColourCrtc + 6, 1, &video);  // 3DAh status
  m.io().Map(Video::kMonoCrtc, 2, &video);
  m.io().Map(Video::kMonoCrtc + 6, 1, &video);  // 3BAh status
  m.io().Map(Video::kDacReadIndex, 3, &video);  // the colour DAC
}

}  // namespace pc
