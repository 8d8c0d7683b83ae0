// Thin wrappers over the services the residency subsystem needs: the
// expanded memory manager (interrupt 67h), the extended memory driver
// (multiplex interrupt 2Fh and its entry), DOS drive and free-space queries
// and the network shell's login query. Each turns the service's status into
// a plain result and shows nothing.
#pragma once

#include <cstdint>

#include "resident/resident_context.h"

namespace ringpick {

class MemoryServices {
 public:
  explicit MemoryServices(const ResidentContext& ctx) : ctx_(ctx) {}

  bool EmsPresent();
  uint16_t EmsFreePages();               // FFFFh when the call fails
  uint16_t EmsPageFrame();               // 0 when the call fails
  uint16_t EmsAllocate(uint16_t pages);  // FFFFh when the call fails

  void XmsDetect();
  bool XmsPresent();
  uint8_t XmsQueryFree(uint16_t& totalKb, uint16_t& largestKb);  // 0 or the error
  uint8_t XmsAllocate(uint16_t kb, uint16_t& handle);            // 0 or the error

  char CurrentDriveLetter();
  int32_t DiskFreeBytes(uint8_t drive);  // 0 = current, 1 = A ...; -1 invalid
  bool NetWareLoggedIn();

 private:
  ResidentContext ctx_;
};

}  // namespace ringpick
