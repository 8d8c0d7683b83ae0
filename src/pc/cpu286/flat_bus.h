// A bus of 16 MiB of flat memory and nothing else: the 286's whole 24-bit
// address space, all writable, no ports (reads give FFh), no interrupt
// requests, no escapes. The suite runner, the fuzz target and the benchmark
// run the core on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pc::cpu286 {

class FlatBus {
 public:
  static constexpr uint32_t kSize = 1u << 24;
  static constexpr uint32_t kMask = kSize - 1;

  FlatBus() : memory_(kSize, 0) {}

  uint8_t Read8(uint32_t linear) const { return memory_[linear & kMask]; }
  uint16_t Read16(uint32_t linear) const {
    linear &= kMask;
    if (linear == kMask) [[unlikely]]
      return static_cast<uint16_t>(memory_[kMask] | (memory_[0] << 8));
    uint16_t value;
    std::memcpy(&value, &memory_[linear], 2);
    return value;
  }
  void Write8(uint32_t linear, uint8_t value) {
    linear &= kMask;
    if (writeLog_ != nullptr) [[unlikely]]
      Log(linear);
    memory_[linear] = value;
  }
  void Write16(uint32_t linear, uint16_t value) {
    linear &= kMask;
    if (writeLog_ == nullptr && linear != kMask) [[likely]] {
      std::memcpy(&memory_[linear], &value, 2);
      return;
    }
    Write8(linear, static_cast<uint8_t>(value));
    Write8(linear + 1, static_cast<uint8_t>(value >> 8));
  }

  // Real-mode segments never reach the end of the 16 MiB.
  const uint8_t* CodeWindow(uint32_t base) const {
    return base <= kSize - 0x10000 ? memory_.data() + base : nullptr;
  }

  uint8_t In8(uint16_t) { return 0xFF; }
  uint16_t In16(uint16_t) { return 0xFFFF; }
  void Out8(uint16_t, uint8_t) {}
  void Out16(uint16_t, uint16_t) {}
  bool InterruptPending() { return false; }
  uint8_t AcknowledgeInterrupt() { return 0; }
  bool Escape(uint32_t) { return false; }

  // Records the address of every byte written from now on (nullptr: none).
  void LogWrites(std::vector<uint32_t>* log) { writeLog_ = log; }

 private:
  // Out of line, so the write path stays small enough to inline.
  [[gnu::noinline]] void Log(uint32_t linear) { writeLog_->push_back(linear); }

  std::vector<uint8_t> memory_;
  std::vector<uint32_t>* writeLog_ = nullptr;
};

}  // namespace pc::cpu286
