#include "pc/xms/xms_driver.h"

#include <algorithm>

namespace pc {

XmsDriver::XmsDriver(Machine& machine, uint32_t sizeKb) : machine_(machine), sizeKb_(sizeKb) {}

void XmsDriver::PowerOn() {
  handles_.assign(kMaxHandles + 1, Handle{});
  Memory& memory = machine_.memory();
  CodeMap& code = machine_.code();
  code.Register(kMultiplexHook, "XMS multiplex", [this](Cpu& cpu) { Multiplex(cpu); });
  // Programs reach the driver with CALL FAR; it returns with RETF.
  code.Register(
      kEntry, "XMS driver", [this](Cpu& cpu) { Service(cpu); }, kPlatformCode, {},
      CodeKind::FarProcedure);
  localA20_ = 0;
  previousMultiplex_ = memory.Vector(0x2F);
  memory.SetVector(0x2F, kMultiplexHook);
}

uint32_t XmsDriver::FreeKb() const {
  uint32_t used = 0;
  for (const auto& h : handles_) {
    if (h.used) used += static_cast<uint32_t>(h.bytes.size() / 1024);
  }
  return sizeKb_ - used;
}

const std::vector<uint8_t>* XmsDriver::Block(uint16_t handle) const {
  return ValidHandle(handle) ? &handles_[handle].bytes : nullptr;
}

bool XmsDriver::ValidHandle(uint16_t handle) const {
  return handle >= 1 && handle < handles_.size() && handles_[handle].used;
}

void XmsDriver::Multiplex(Cpu& cpu) {
  Regs& r = cpu.r;
  if (r.ax == 0x4300) {
    r.SetAL(0x80);
  } else if (r.ax == 0x4310) {
    r.es = kEntry.segment;
    r.bx = kEntry.offset;
  } else if (!previousMultiplex_.IsNull()) {
    cpu.JumpFar(previousMultiplex_);
  }
}

XmsError XmsDriver::Allocate(uint16_t kb, uint16_t& handle) {
  if (kb > FreeKb()) return XmsError::OutOfMemory;
  for (size_t i = 1; i < handles_.size(); ++i) {
    if (handles_[i].used) continue;
    handles_[i].used = true;
    handles_[i].bytes.assign(size_t{kb} * 1024, 0);
    handle = static_cast<uint16_t>(i);
    return XmsError::None;
  }
  return XmsError::OutOfHandles;
}

XmsError XmsDriver::Free(uint16_t handle) {
  if (!ValidHandle(handle)) return XmsError::InvalidHandle;
  handles_[handle] = Handle{};
  return XmsError::None;
}

XmsError XmsDriver::Move(const XmsMoveRecord& move) {
  uint32_t length = move.length;
  if (length % 2 != 0) return XmsError::InvalidLength;
  Memory& memory = machine_.memory();
  uint16_t sh = move.sourceHandle, dh = move.destHandle;
  if (sh != 0 && !ValidHandle(sh)) return XmsError::InvalidSourceHandle;
  if (dh != 0 && !ValidHandle(dh)) return XmsError::InvalidDestHandle;

  // Conventional memory is addressed by a segment:offset pair; it must lie
  // inside the address space, a block offset inside the block.
  auto place = [&](uint16_t h, uint32_t offset, XmsError bad, uint8_t*& at) {
    if (h == 0) {
      Linear a =
          FarPtr{static_cast<uint16_t>(offset), static_cast<uint16_t>(offset >> 16)}.ToLinear();
      if (uint64_t{a} + length > Memory::kSize) return bad;
      at = length ? memory.Span(a, length).data() : nullptr;
      return XmsError::None;
    }
    auto& bytes = handles_[h].bytes;
    if (uint64_t{offset} + length > bytes.size()) {
      return offset > bytes.size() ? bad : XmsError::InvalidLength;
    }
    at = bytes.data() + offset;
    return XmsError::None;
  };
  uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  if (auto e = place(sh, move.sourceOffset, XmsError::InvalidSourceOffset, src);
      e != XmsError::None) {
    return e;
  }
  if (auto e = place(dh, move.destOffset, XmsError::InvalidDestOffset, dst); e != XmsError::None) {
    return e;
  }
  if (length) std::memmove(dst, src, length);
  return XmsError::None;
}

void XmsDriver::Service(Cpu& cpu) {
  Regs& r = cpu.r;
  XmsError error = XmsError::None;
  switch (r.AH()) {
    case 0x00:
      r.ax = 0x0200;
      r.bx = 0x0200;
      r.dx = 0;  // no high memory area
      return;
    // The A20 line: global enable and disable, a count of local enables,
    // and its state.
    case 0x03:
    case 0x05:
      if (r.AH() == 0x05) ++localA20_;
      machine_.memory().SetA20(true);
      break;
    case 0x04:
      if (localA20_ == 0) machine_.memory().SetA20(false);
      break;
    case 0x06:
      if (localA20_ > 0) --localA20_;
      if (localA20_ == 0) machine_.memory().SetA20(false);
      break;
    case 0x07:
      r.ax = machine_.memory().A20() ? 1 : 0;
      r.SetBL(0);
      return;
    case 0x08: {
      uint32_t free = std::min<uint32_t>(FreeKb(), 0xFFFF);
      if (free == 0) {
        r.ax = 0;
        r.dx = 0;
        r.SetBL(static_cast<uint8_t>(XmsError::OutOfMemory));
        return;
      }
      r.ax = static_cast<uint16_t>(free);
      r.dx = static_cast<uint16_t>(free);
      r.SetBL(0);
      return;
    }
    case 0x09: {
      uint16_t handle = 0;
      error = Allocate(r.dx, handle);
      if (error == XmsError::None) r.dx = handle;
      break;
    }
    case 0x0A:
      error = Free(r.dx);
      break;
    case 0x0B: {
      if (!Memory::Holds<XmsMoveRecord>(FarPtr{r.si, r.ds})) {
        error = XmsError::InvalidLength;
        break;
      }
      XmsMoveRecord move = machine_.memory().Ref<XmsMoveRecord>(FarPtr{r.si, r.ds});
      error = Move(move);
      // A move costs about a microsecond a kilobyte, as a block copy in
      // protected mode would.
      cpu.Spend(move.length / 1024 + 1);
      break;
    }
    default:
      error = XmsError::NotImplemented;
      break;
  }
  if (error == XmsError::None) {
    r.ax = 1;
  } else {
    r.ax = 0;
    r.SetBL(static_cast<uint8_t>(error));
  }
}

}  // namespace pc
