#include "pc/machine/io_bus.h"

namespace pc {

IoBus::IoBus() : ports_(0x10000, nullptr) {}

void IoBus::Map(uint16_t firstPort, uint16_t count, IoDevice* device) {
  for (uint32_t p = firstPort; p < uint32_t{firstPort} + count && p < 0x10000; ++p)
    ports_[p] = device;
}

void IoBus::Unmap(uint16_t firstPort, uint16_t count) {
  Map(firstPort, count, nullptr);
}

uint8_t IoBus::Read(uint16_t port) {
  IoDevice* d = ports_[port];
  uint8_t v = d ? d->ReadPort(port) : 0xFF;
  if (observer_) observer_(false, port, v);
  return v;
}

void IoBus::Write(uint16_t port, uint8_t value) {
  if (observer_) observer_(true, port, value);
  if (IoDevice* d = ports_[port]) d->WritePort(port, value);
}

}  // namespace pc
