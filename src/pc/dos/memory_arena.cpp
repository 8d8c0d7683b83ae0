/*
 * Manages DOS memory as a chain of blocks, each a one-paragraph header (MCB) followed by its data,
 * with the next header right behind. The chain lives in the emulated memory itself, so programs
 * can damage it, and the walks check each header's type before following its size. Callers deal in
 * data segments, one above the header. Init must lay down the first block before anything else;
 * allocating, freeing and resizing then split blocks and rely on Coalesce to join free neighbours.
 */
#include "pc/dos/memory_arena.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// No chain has more blocks than paragraphs in the first megabyte; a longer
// walk is a loop in a damaged chain.
constexpr int kMaxBlocks = 0x10000;

}  // namespace

void MemoryArena::Init(uint16_t endSegment) {
  Mcb& m = At(first_);
  std::memset(&m, 0, sizeof m);
  m.type = kMcbLast;
  m.owner = kMcbOwnerFree;
  // The header takes one paragraph of the range: from 0x0100 to 0xA000 the free block holds
  // 0x9EFF.
  m.sizeParagraphs = static_cast<uint16_t>(endSegment - first_ - 1);
}

// Visits the headers in address order and returns false when the chain is broken. The visitor has
// by then already seen the blocks before the damage. The size is read after the visit, so a
// visitor must leave it valid.
bool MemoryArena::Walk(const std::function<void(uint16_t, Mcb&)>& visit) {
  // Wider than a segment, so that adding a size cannot wrap round to low memory and is caught by
  // the limit below.
  uint32_t seg = first_;
  for (int n = 0; n < kMaxBlocks; ++n) {
    if (seg >= 0xFFFF) return false;
    Mcb& m = At(static_cast<uint16_t>(seg));
    if (m.type != kMcbMiddle && m.type != kMcbLast) return false;
    visit(static_cast<uint16_t>(seg), m);
    if (m.type == kMcbLast) return true;
    seg += 1u + m.sizeParagraphs;
  }
  return false;
}

// Joins each run of free blocks into one, in place, and returns false on a damaged chain; joins
// made before the damage stay.
bool MemoryArena::Coalesce() {
  uint32_t seg = first_;
  for (int n = 0; n < kMaxBlocks; ++n) {
    if (seg >= 0xFFFF) return false;
    Mcb& m = At(static_cast<uint16_t>(seg));
    if (m.type != kMcbMiddle && m.type != kMcbLast) return false;
    if (m.type == kMcbLast) return true;
    uint32_t next = seg + 1u + m.sizeParagraphs;
    if (next >= 0xFFFF) return false;
    Mcb& n2 = At(static_cast<uint16_t>(next));
    if (n2.type != kMcbMiddle && n2.type != kMcbLast) return false;
    if (m.owner == kMcbOwnerFree && n2.owner == kMcbOwnerFree) {
      // The swallowed header becomes usable space: free blocks of 0x10 and 0x20 paragraphs make
      // one of 0x31. Taking over the type keeps the end of the chain marked when the second block
      // was the last.
      m.sizeParagraphs = static_cast<uint16_t>(m.sizeParagraphs + 1 + n2.sizeParagraphs);
      m.type = n2.type;
      continue;  // look at the same block again with its new neighbour
    }
    seg = next;
  }
  return false;
}

bool MemoryArena::IsBlock(uint16_t segment) {
  bool found = false;
  Walk([&](uint16_t mcb, Mcb&) { found = found || mcb + 1 == segment; });
  return found;
}

uint16_t MemoryArena::Largest() {
  uint16_t largest = 0;
  Coalesce();
  Walk([&](uint16_t, Mcb& m) {
    if (m.owner == kMcbOwnerFree) largest = std::max<uint16_t>(largest, m.sizeParagraphs);
  });
  return largest;
}

// On failure `largest` tells the caller what size would have succeeded. Free blocks are joined
// first, so that neighbouring fragments count as one.
DosError MemoryArena::Allocate(uint16_t paragraphs, uint16_t owner, AllocationStrategy strategy,
                               uint16_t& segment, uint16_t& largest) {
  largest = 0;
  if (!Coalesce()) return DosError::McbDestroyed;
  int64_t chosen = -1;
  uint16_t chosenSize = 0;
  Walk([&](uint16_t mcb, Mcb& m) {
    if (m.owner != kMcbOwnerFree) return;
    largest = std::max<uint16_t>(largest, m.sizeParagraphs);
    if (m.sizeParagraphs < paragraphs) return;
    // Last fit lets each later match replace the choice, so the highest block wins. Best fit needs
    // a strictly smaller block, so the lowest of equals stays.
    bool take = chosen < 0 || strategy == AllocationStrategy::LastFit ||
                (strategy == AllocationStrategy::BestFit && m.sizeParagraphs < chosenSize);
    if (strategy == AllocationStrategy::FirstFit && chosen >= 0) take = false;
    if (take) {
      chosen = mcb;
      chosenSize = m.sizeParagraphs;
    }
  });
  if (chosen < 0) return DosError::InsufficientMemory;
  auto mcbSeg = static_cast<uint16_t>(chosen);
  Mcb& m = At(mcbSeg);
  // What is left over must also hold the new header. A rest of 1 therefore gives a free block of
  // size 0, and a rest of 0 needs no split.
  uint16_t rest = static_cast<uint16_t>(m.sizeParagraphs - paragraphs);
  if (rest == 0) {
    m.owner = owner;
    segment = static_cast<uint16_t>(mcbSeg + 1);
  } else if (strategy == AllocationStrategy::LastFit) {
    // The top of the block goes to the caller, the bottom stays free.
    uint16_t top = static_cast<uint16_t>(mcbSeg + rest);
    Mcb& t = At(top);
    std::memset(&t, 0, sizeof t);
    t.type = m.type;
    t.owner = owner;
    t.sizeParagraphs = paragraphs;
    m.type = kMcbMiddle;
    m.sizeParagraphs = static_cast<uint16_t>(rest - 1);
    segment = static_cast<uint16_t>(top + 1);
  } else {
    uint16_t after = static_cast<uint16_t>(mcbSeg + 1 + paragraphs);
    Mcb& a = At(after);
    std::memset(&a, 0, sizeof a);
    // Copied before the lower block is marked as a middle one, or the end of the chain would be
    // lost.
    a.type = m.type;
    a.owner = kMcbOwnerFree;
    a.sizeParagraphs = static_cast<uint16_t>(rest - 1);
    m.type = kMcbMiddle;
    m.owner = owner;
    m.sizeParagraphs = paragraphs;
    segment = static_cast<uint16_t>(mcbSeg + 1);
  }
  std::memset(McbOf(segment).name, 0, sizeof(Mcb::name));
  return DosError::None;
}

DosError MemoryArena::Free(uint16_t segment) {
  if (segment == 0) return DosError::InvalidBlock;
  Mcb& m = McbOf(segment);
  if (m.type != kMcbMiddle && m.type != kMcbLast) return DosError::InvalidBlock;
  if (!IsBlock(segment)) {
    // The segment starts no block, so the chain is checked to tell a wrong segment from damaged
    // memory.
    return Coalesce() ? DosError::InvalidBlock : DosError::McbDestroyed;
  }
  m.owner = kMcbOwnerFree;
  Coalesce();
  return DosError::None;
}

DosError MemoryArena::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  largest = 0;
  if (segment == 0) return DosError::InvalidBlock;
  Mcb& m = McbOf(segment);
  if (m.type != kMcbMiddle && m.type != kMcbLast) return DosError::InvalidBlock;
  // Joining first means that a single look at the next block finds all the free space that
  // follows.
  if (!Coalesce()) return DosError::McbDestroyed;
  if (!IsBlock(segment)) return DosError::InvalidBlock;
  uint16_t mcbSeg = static_cast<uint16_t>(segment - 1);
  // What the block could reach: itself and a free block right after it.
  uint32_t reach = m.sizeParagraphs;
  bool nextFree = false;
  if (m.type == kMcbMiddle) {
    Mcb& n = At(static_cast<uint16_t>(mcbSeg + 1 + m.sizeParagraphs));
    if (n.owner == kMcbOwnerFree) {
      reach += 1u + n.sizeParagraphs;
      nextFree = true;
    }
  }
  DosError result = DosError::None;
  uint32_t want = paragraphs;
  if (want > reach) {
    largest = static_cast<uint16_t>(reach);
    // A request that is too large still grows the block as far as it can go, and the error is
    // returned with that size in `largest`.
    want = reach;
    result = DosError::InsufficientMemory;
  }
  // Take the free neighbour in, then split off what is not wanted.
  if (nextFree && want > m.sizeParagraphs) {
    Mcb& n = At(static_cast<uint16_t>(mcbSeg + 1 + m.sizeParagraphs));
    m.type = n.type;
    // Takes the whole neighbour even if less is wanted; the split below gives the surplus back.
    // Growing 0x10 to 0x20 beside a free 0x20 first makes 0x31, then leaves 0x10 free.
    m.sizeParagraphs = static_cast<uint16_t>(reach);
  }
  if (want < m.sizeParagraphs) {
    uint16_t rest = static_cast<uint16_t>(m.sizeParagraphs - want);
    uint16_t after = static_cast<uint16_t>(mcbSeg + 1 + want);
    Mcb& a = At(after);
    std::memset(&a, 0, sizeof a);
    a.type = m.type;
    a.owner = kMcbOwnerFree;
    a.sizeParagraphs = static_cast<uint16_t>(rest - 1);
    m.type = kMcbMiddle;
    m.sizeParagraphs = static_cast<uint16_t>(want);
    // When a block shrinks, the freed tail may touch a free block, and the two are joined here.
    Coalesce();
  }
  return result;
}

void MemoryArena::FreeOwnedBy(uint16_t owner) {
  Walk([&](uint16_t, Mcb& m) {
    if (m.owner == owner) m.owner = kMcbOwnerFree;
  });
  // Joined only after the walk, which follows the sizes that joining changes.
  Coalesce();
}

uint16_t MemoryArena::OwnerOf(uint16_t segment) {
  uint16_t owner = kMcbOwnerFree;
  Walk([&](uint16_t mcb, Mcb& m) {
    // A header's own paragraph belongs to no block here: one at 0x1000 with size 0x10 covers
    // 0x1001 to 0x1010. Outside every block the answer is the free owner.
    if (segment > mcb && segment <= mcb + m.sizeParagraphs) owner = m.owner;
  });
  return owner;
}

void MemoryArena::SetName(uint16_t segment, std::string_view name) {
  Mcb& m = McbOf(segment);
  std::memset(m.name, 0, sizeof m.name);
  // A longer name is cut to the field, and one that fills it has no closing zero.
  std::memcpy(m.name, name.data(), std::min(name.size(), sizeof m.name));
}

}  // namespace pc
