// The expanded memory manager: LIM EMS 3.2 on interrupt 67h.
//
// Models functions 40h to 48h with their published status codes (the LIM
// EMS 3.2 interface description): status, page frame, page counts,
// allocate, map, deallocate, version, save and restore of a handle's page
// map. The expanded memory itself is the board's memory outside the 1 MiB
// address space; a logical page shows in the 64 KB page frame at E000h only
// while it is mapped there, and its bytes go back to the board when another
// page takes its place.
//
// The "EMMXXXX0" character device that programs open to find the driver is
// published through DOS at power-on (deviceInfo and outputReady below).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/board/machine.h"

namespace pc {

enum class EmsStatus : uint8_t {
  Ok = 0x00,
  InternalError = 0x80,
  InvalidHandle = 0x83,
  UndefinedFunction = 0x84,
  NoMoreHandles = 0x85,
  SaveRestoreError = 0x86,
  MoreThanTotal = 0x87,
  MoreThanFree = 0x88,
  ZeroPages = 0x89,
  LogicalPageOutOfRange = 0x8A,
  PhysicalPageOutOfRange = 0x8B,
  ContextAlreadySaved = 0x8D,
  NoSavedContext = 0x8E,
};

class EmsDriver : public Component {
 public:
  static constexpr uint16_t kPageFrameSegment = 0xE000;
  static constexpr uint32_t kPageBytes = 16384;
  static constexpr int kPhysicalPages = 4;
  static constexpr int kMaxHandles = 32;
  // Where the driver's interrupt handler lies (upper memory, outside DOS's
  // memory blocks).
  static constexpr FarPtr kEntry = FarPtr{0x0000, 0xC800};
  static constexpr char kDeviceName[] = "EMMXXXX0";
  static constexpr uint16_t kNameOffset = 0x000A;  // in kEntry's segment
  static_assert(kEntry.offset + CodeMap::kTagSize <= kNameOffset, "the entry's tag ends before the name");

  EmsDriver(Machine& machine, uint32_t sizeKb);

  void PowerOn() override;

  uint16_t TotalPages() const { return static_cast<uint16_t>(pages_.size()); }
  uint16_t FreePages() const;
  // The page of `handle` at `logicalPage` is mapped at physical page `p`.
  bool IsMapped(int physicalPage, uint16_t handle, uint16_t logicalPage) const;
  // A logical page's bytes as the board holds them (the frame written back
  // first), for tests that look behind the driver.
  std::vector<uint8_t> PageBytes(uint16_t handle, uint16_t logicalPage);

  // The EMMXXXX0 device's IOCTL answers: device information word (a
  // character device) and output status (ready).
  static uint16_t DeviceInfo() { return 0x0080; }
  static bool OutputReady() { return true; }

 private:
  struct Handle {
    bool used = false;
    std::vector<uint16_t> pages;  // board page numbers
    std::optional<std::array<int, kPhysicalPages>> savedMap;
  };

  void Service(Cpu& cpu);
  EmsStatus Allocate(uint16_t count, uint16_t& handle);
  EmsStatus Map(uint8_t physical, uint16_t logical, uint16_t handle);
  EmsStatus Deallocate(uint16_t handle);
  EmsStatus SaveMap(uint16_t handle);
  EmsStatus RestoreMap(uint16_t handle);
  bool ValidHandle(uint16_t handle) const;
  void MapBoardPage(int physical, int boardPage);
  Linear FrameAddress(int physical) const;

  Machine& machine_;
  std::vector<std::vector<uint8_t>> pages_;
  std::vector<bool> pageUsed_;
  std::array<Handle, kMaxHandles> handles_{};
  std::array<int, kPhysicalPages> mapped_{};  // board page, or -1
};

}  // namespace pc
