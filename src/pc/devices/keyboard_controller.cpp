#include "pc/devices/keyboard_controller.h"

#include "pc/machine/errors.h"

namespace pc {

KeyboardController::KeyboardController(Scheduler& scheduler, std::function<void(bool)> irq1)
    : scheduler_(scheduler), irq1_(std::move(irq1)) {}

void KeyboardController::PowerOn() {
  // The scheduler was reset with the board: any delivery event is gone.
  deliverEvent_ = 0;
  data_ = 0;
  outputFull_ = false;
  takenAt_ = kNever;
  if (!queue_.empty()) ScheduleNext(kByteGapUs);
}

void KeyboardController::Feed(std::span<const uint8_t> scanCodes) {
  queue_.insert(queue_.end(), scanCodes.begin(), scanCodes.end());
  if (outputFull_ || deliverEvent_ != 0 || queue_.empty()) return;
  // The keyboard's serial link sends a byte no sooner than a gap after the
  // last one was taken: an interrupt handler that read port 60h and passes
  // it on to the next handler still finds its byte there.
  const Micros now = scheduler_.Now();
  const Micros ready = takenAt_ + kByteGapUs;
  ScheduleNext(takenAt_ != kNever && ready > now ? ready - now : 0);
}

bool KeyboardController::Idle() const {
  return queue_.empty() && !outputFull_;
}

void KeyboardController::ScheduleNext(Micros delay) {
  deliverEvent_ = scheduler_.In(delay, [this] { Deliver(); });
}

void KeyboardController::Deliver() {
  deliverEvent_ = 0;
  if (queue_.empty() || outputFull_) return;
  data_ = queue_.front();
  queue_.pop_front();
  outputFull_ = true;
  irq1_(true);
  irq1_(false);
}

void KeyboardController::Take() {
  if (!outputFull_) return;
  outputFull_ = false;
  takenAt_ = scheduler_.Now();
  if (!queue_.empty() && deliverEvent_ == 0) ScheduleNext(kByteGapUs);
}

uint8_t KeyboardController::ReadPort(uint16_t port) {
  if (port == kDataPort) {
    uint8_t v = data_;
    Take();
    return v;
  }
  if (port == kStatusPort) {
    return static_cast<uint8_t>((outputFull_ ? OutputFull : 0) | SystemFlag | NotInhibited);
  }
  return 0xFF;
}

void KeyboardController::WritePort(uint16_t port, uint8_t value) {
  // FEh on the command port pulses the CPU reset line.
  if (port == kStatusPort && value == 0xFE) throw MachineReboot();
  // Keyboard commands (LEDs, typematic rate) are taken and have no effect.
}

}  // namespace pc
