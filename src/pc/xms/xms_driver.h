// The extended memory driver: XMS 2.0.
//
// Found through the multiplex interrupt 2Fh (4300h answers 80h in AL, 4310h
// gives the driver entry in ES:BX) and called by far calls to that entry with
// the function in AH. Models functions 00h (version), 08h (query free),
// 09h (allocate), 0Ah (free) and 0Bh (move, with the move record; handle 0
// means conventional memory with a segment:offset pair as the offset), with
// the error codes of the XMS 2.0 interface description. Extended memory is
// the board's memory above the simulated address space.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/board/machine.h"
#include "pc/machine/records.h"

namespace pc {

enum class XmsError : uint8_t {
  None = 0x00,
  NotImplemented = 0x80,
  OutOfMemory = 0xA0,
  OutOfHandles = 0xA1,
  InvalidHandle = 0xA2,
  InvalidSourceHandle = 0xA3,
  InvalidSourceOffset = 0xA4,
  InvalidDestHandle = 0xA5,
  InvalidDestOffset = 0xA6,
  InvalidLength = 0xA7,
  BlockLocked = 0xAB,
};

// The record that function 0Bh takes at DS:SI.
struct XmsMoveRecord {
  Le32 length;
  Le16 sourceHandle;
  Le32 sourceOffset;
  Le16 destHandle;
  Le32 destOffset;
};
static_assert(sizeof(XmsMoveRecord) == 16);

class XmsDriver : public Component {
 public:
  static constexpr int kMaxHandles = 32;
  static constexpr FarPtr kMultiplexHook = FarPtr{0x0100, 0xC800};
  static constexpr FarPtr kEntry = FarPtr{0x0110, 0xC800};

  XmsDriver(Machine& machine, uint32_t sizeKb);

  void PowerOn() override;

  uint32_t FreeKb() const;
  uint32_t LargestFreeKb() const { return FreeKb(); }
  // A block's bytes, for tests that look behind the driver.
  const std::vector<uint8_t>* Block(uint16_t handle) const;

 private:
  struct Handle {
    bool used = false;
    std::vector<uint8_t> bytes;
  };

  void Multiplex(Cpu& cpu);
  void Service(Cpu& cpu);
  XmsError Allocate(uint16_t kb, uint16_t& handle);
  XmsError Free(uint16_t handle);
  XmsError Move(const XmsMoveRecord& move);
  bool ValidHandle(uint16_t handle) const;

  Machine& machine_;
  uint32_t sizeKb_;
  int localA20_ = 0;
  FarPtr previousMultiplex_;
  std::vector<Handle> handles_;
};

}  // namespace pc
