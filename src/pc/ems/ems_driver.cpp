#include "pc/ems/ems_driver.h"

#include <algorithm>

#include "pc/dos/dos.h"

namespace pc {

EmsDriver::EmsDriver(Machine& machine, uint32_t sizeKb) : machine_(machine) {
  size_t count = sizeKb / (kPageBytes / 1024);
  pages_.assign(count, std::vector<uint8_t>(kPageBytes, 0));
  pageUsed_.assign(count, false);
}

void EmsDriver::PowerOn() {
  for (auto& page : pages_) std::fill(page.begin(), page.end(), 0);
  std::fill(pageUsed_.begin(), pageUsed_.end(), false);
  handles_ = {};
  // Handle 0 belongs to the operating system and holds no pages.
  handles_[0].used = true;
  mapped_.fill(-1);
  machine_.code().Register(kEntry, "EMS driver", [this](Cpu& cpu) { Service(cpu); });
  machine_.memory().SetVector(0x67, kEntry);
  // Programs that look for the driver by its vector compare the device name
  // at offset 0Ah of the vector's segment, where a driver's header keeps it.
  machine_.memory().CopyIn(
      MakeFar(kEntry.segment, kNameOffset).ToLinear(),
      std::span(reinterpret_cast<const uint8_t*>(kDeviceName), sizeof kDeviceName - 1));
  // Programs find the driver by opening its device; DOS keeps the device
  // across restarts, so publishing it again only refreshes it.
  if (auto* dos = machine_.Find<Dos>()) {
    dos->AddCharacterDevice(kDeviceName, CharacterDeviceHooks{DeviceInfo(), OutputReady(), false});
  }
}

uint16_t EmsDriver::FreePages() const {
  return static_cast<uint16_t>(std::count(pageUsed_.begin(), pageUsed_.end(), false));
}

bool EmsDriver::IsMapped(int physicalPage, uint16_t handle, uint16_t logicalPage) const {
  if (physicalPage < 0 || physicalPage >= kPhysicalPages || !ValidHandle(handle)) return false;
  const auto& pages = handles_[handle].pages;
  return logicalPage < pages.size() && mapped_[physicalPage] == pages[logicalPage];
}

std::vector<uint8_t> EmsDriver::PageBytes(uint16_t handle, uint16_t logicalPage) {
  if (!ValidHandle(handle) || logicalPage >= handles_[handle].pages.size()) return {};
  int board = handles_[handle].pages[logicalPage];
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (mapped_[p] == board) return {};  // the frame holds it; read it there
  }
  return pages_[board];
}

Linear EmsDriver::FrameAddress(int physical) const {
  return MakeFar(kPageFrameSegment, 0).ToLinear() + static_cast<Linear>(physical) * kPageBytes;
}

// The frame's bytes go back to the page they belong to before another page
// shows there; an unmapped physical page keeps whatever bytes it had.
void EmsDriver::MapBoardPage(int physical, int boardPage) {
  Memory& memory = machine_.memory();
  Linear frame = FrameAddress(physical);
  if (mapped_[physical] >= 0) memory.CopyOut(frame, pages_[mapped_[physical]]);
  mapped_[physical] = boardPage;
  if (boardPage >= 0) memory.CopyIn(frame, pages_[boardPage]);
}

bool EmsDriver::ValidHandle(uint16_t handle) const {
  return handle < kMaxHandles && handles_[handle].used;
}

EmsStatus EmsDriver::Allocate(uint16_t count, uint16_t& handle) {
  if (count == 0) return EmsStatus::ZeroPages;
  if (count > TotalPages()) return EmsStatus::MoreThanTotal;
  if (count > FreePages()) return EmsStatus::MoreThanFree;
  auto it =
      std::find_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return !h.used; });
  if (it == handles_.end()) return EmsStatus::NoMoreHandles;
  *it = Handle{};
  it->used = true;
  for (size_t i = 0; i < pages_.size() && it->pages.size() < count; ++i) {
    if (pageUsed_[i]) continue;
    pageUsed_[i] = true;
    it->pages.push_back(static_cast<uint16_t>(i));
  }
  handle = static_cast<uint16_t>(it - handles_.begin());
  return EmsStatus::Ok;
}

EmsStatus EmsDriver::Map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!ValidHandle(handle)) return EmsStatus::InvalidHandle;
  if (physical >= kPhysicalPages) return EmsStatus::PhysicalPageOutOfRange;
  const auto& pages = handles_[handle].pages;
  // FFFFh unmaps the physical page.
  if (logical == 0xFFFF) {
    MapBoardPage(physical, -1);
    return EmsStatus::Ok;
  }
  if (logical >= pages.size()) return EmsStatus::LogicalPageOutOfRange;
  if (mapped_[physical] != pages[logical]) MapBoardPage(physical, pages[logical]);
  return EmsStatus::Ok;
}

EmsStatus EmsDriver::Deallocate(uint16_t handle) {
  if (!ValidHandle(handle)) return EmsStatus::InvalidHandle;
  Handle& h = handles_[handle];
  if (h.savedMap) return EmsStatus::SaveRestoreError;
  for (uint16_t board : h.pages) {
    for (int p = 0; p < kPhysicalPages; ++p) {
      if (mapped_[p] == board) mapped_[p] = -1;
    }
    pageUsed_[board] = false;
    std::fill(pages_[board].begin(), pages_[board].end(), 0);
  }
  h.pages.clear();
  if (handle != 0) h.used = false;
  return EmsStatus::Ok;
}

EmsStatus EmsDriver::SaveMap(uint16_t handle) {
  if (!ValidHandle(handle)) return EmsStatus::InvalidHandle;
  if (handles_[handle].savedMap) return EmsStatus::ContextAlreadySaved;
  handles_[handle].savedMap = mapped_;
  return EmsStatus::Ok;
}

EmsStatus EmsDriver::RestoreMap(uint16_t handle) {
  if (!ValidHandle(handle)) return EmsStatus::InvalidHandle;
  Handle& h = handles_[handle];
  if (!h.savedMap) return EmsStatus::NoSavedContext;
  for (int p = 0; p < kPhysicalPages; ++p) {
    int board = (*h.savedMap)[p];
    // A page freed since the save cannot come back.
    if (board >= 0 && !pageUsed_[board]) board = -1;
    if (mapped_[p] != board) MapBoardPage(p, board);
  }
  h.savedMap.reset();
  return EmsStatus::Ok;
}

void EmsDriver::Service(Cpu& cpu) {
  Regs& r = cpu.r;
  EmsStatus status = EmsStatus::Ok;
  switch (r.AH()) {
    case 0x40:
      break;
    case 0x41:
      r.bx = kPageFrameSegment;
      break;
    case 0x42:
      r.bx = FreePages();
      r.dx = TotalPages();
      break;
    case 0x43: {
      uint16_t handle = 0;
      status = Allocate(r.bx, handle);
      if (status == EmsStatus::Ok) r.dx = handle;
      break;
    }
    case 0x44:
      status = Map(r.AL(), r.bx, r.dx);
      break;
    case 0x45:
      status = Deallocate(r.dx);
      break;
    case 0x46:
      r.SetAL(0x32);
      break;
    case 0x47:
      status = SaveMap(r.dx);
      break;
    case 0x48:
      status = RestoreMap(r.dx);
      break;
    default:
      status = EmsStatus::UndefinedFunction;
      break;
  }
  r.SetAH(static_cast<uint8_t>(status));
}

}  // namespace pc
