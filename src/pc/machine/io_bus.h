// The I/O port space. Devices claim port ranges; a port nobody claims reads
// FFh and ignores writes, as on an ISA bus with nothing answering.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // `port` is the absolute port number; devices that know only offsets
  // subtract their base (the board table owns the base).
  virtual uint8_t ReadPort(uint16_t port) = 0;
  virtual void WritePort(uint16_t port, uint8_t value) = 0;
};

class IoBus {
 public:
  IoBus();

  // Later claims of the same port replace earlier ones.
  void Map(uint16_t firstPort, uint16_t count, IoDevice* device);
  void Unmap(uint16_t firstPort, uint16_t count);

  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);

  // Every access, for tests that check a register sequence.
  using Observer = std::function<void(bool isWrite, uint16_t port, uint8_t value)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  std::vector<IoDevice*> ports_;
  Observer observer_;
};

}  // namespace pc
