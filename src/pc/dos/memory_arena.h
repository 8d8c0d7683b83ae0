// DOS memory blocks: the chain of memory control blocks in conventional
// memory, walked in place each time, as DOS does (functions 48h, 49h, 4Ah,
// 58h). A block's segment is the paragraph after its control block.
//
// Follows the documented behaviour programs rely on: a failed allocation
// answers with the largest free block; a failed grow still grows the block as
// far as it can; a broken chain is error 7; freeing something that is no
// block is error 9.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "pc/dos/dos_path.h"
#include "pc/dos/dos_records.h"
#include "pc/machine/memory.h"

namespace pc {

enum class AllocationStrategy : uint16_t { FirstFit = 0, BestFit = 1, LastFit = 2 };

class MemoryArena {
 public:
  MemoryArena(Memory& memory, uint16_t firstMcb) : memory_(memory), first_(firstMcb) {}

  // One free block from the first control block up to `endSegment`.
  void Init(uint16_t endSegment);

  uint16_t FirstMcb() const { return first_; }
  Mcb& McbOf(uint16_t blockSegment) { return memory_.Ref<Mcb>(Linear{blockSegment - 1u} << 4); }

  // Calls `visit(mcbSegment, mcb)` for every block; false when the chain is
  // broken before its last block.
  bool Walk(const std::function<void(uint16_t, Mcb&)>& visit);

  DosError Allocate(uint16_t paragraphs, uint16_t owner, AllocationStrategy strategy,
                    uint16_t& segment, uint16_t& largest);
  DosError Free(uint16_t segment);
  // On failure `largest` is the most the block can have; the block has then
  // already grown to it.
  DosError Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
  uint16_t Largest();
  void FreeOwnedBy(uint16_t owner);
  // The owner of the block `segment` lies in; kMcbOwnerFree for none.
  uint16_t OwnerOf(uint16_t segment);
  void SetName(uint16_t segment, std::string_view name);

 private:
  bool IsBlock(uint16_t segment);
  // Joins every run of free blocks; false when the chain is broken.
  bool Coalesce();
  Mcb& At(uint16_t mcbSegment) { return memory_.Ref<Mcb>(Linear{mcbSegment} << 4); }

  Memory& memory_;
  uint16_t first_;
};

}  // namespace pc
