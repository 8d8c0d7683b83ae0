// The heap inside the program's memory block: blocks handed out from the
// top of the heap or from a free list that runs through the free blocks
// themselves, in address order, so it travels with the image.
#include "pc/runtime/runtime.h"

#include <algorithm>

namespace pc {

namespace {

Linear Lin(FarPtr p) {
  return p.ToLinear();
}

uint32_t RoundToGranule(uint32_t bytes) {
  return (bytes + kHeapGranule - 1) & ~uint32_t{kHeapGranule - 1};
}

}  // namespace

FarPtr Runtime::HeapOrg() {
  return Data().heapOrg;
}
FarPtr Runtime::HeapPtr() {
  return Data().heapPtr;
}
FarPtr Runtime::HeapEnd() {
  return Data().heapEnd;
}
void Runtime::SetHeapEnd(FarPtr end) {
  Data().heapEnd = end;
}

HeapFreeBlock& Runtime::FreeAt(FarPtr p) {
  return memory().Ref<HeapFreeBlock>(p);
}

// The free block after `from` (nil for the list head), checked: the list
// runs upwards through the heap in whole granules, so a corrupt link ends
// the program instead of wandering through memory.
FarPtr Runtime::NextFree(FarPtr from, Linear after) {
  RuntimeData& d = Data();
  FarPtr next = from.IsNull() ? FarPtr(d.freeList) : FarPtr(FreeAt(from).next);
  if (next.IsNull()) return next;
  Linear org = Lin(d.heapOrg), top = Lin(d.heapPtr), a = Lin(next);
  bool ok = a >= org && a < top && (a - org) % kHeapGranule == 0 && (from.IsNull() || a > after);
  if (ok) {
    uint32_t size = FreeAt(next).bytes;
    ok = size != 0 && size % kHeapGranule == 0 && a + size <= top;
  }
  if (!ok) RunError(static_cast<uint8_t>(RunErrorCode::InvalidPointer));
  return next;
}

FarPtr Runtime::GetMem(uint16_t bytes) {
  if (bytes == 0) return FarPtr{};
  uint32_t size = RoundToGranule(bytes);
  RuntimeData& d = Data();
  FarPtr prev{};
  for (FarPtr cur = NextFree(FarPtr{}, 0); !cur.IsNull(); cur = NextFree(cur, Lin(cur))) {
    HeapFreeBlock block = FreeAt(cur);
    if (block.bytes >= size) {
      FarPtr rest = block.next;
      if (block.bytes > size) {
        rest = Normalise(Lin(cur) + size);
        HeapFreeBlock& r = FreeAt(rest);
        r.next = FarPtr(block.next);
        r.bytes = block.bytes - size;
      }
      if (prev.IsNull()) {
        d.freeList = rest;
      } else {
        FreeAt(prev).next = rest;
      }
      return cur;
    }
    prev = cur;
  }
  Linear top = Lin(d.heapPtr), end = Lin(d.heapEnd);
  if (end < top || end - top < size) return FarPtr{};
  d.heapPtr = Normalise(top + size);
  return Normalise(top);
}

void Runtime::FreeMem(FarPtr block, uint16_t bytes) {
  if (block.IsNull() || bytes == 0) return;
  uint32_t size = RoundToGranule(bytes);
  RuntimeData& d = Data();
  Linear org = Lin(d.heapOrg), top = Lin(d.heapPtr), a = Lin(block);
  auto invalid = [&] { RunError(static_cast<uint8_t>(RunErrorCode::InvalidPointer)); };
  if (a < org || a + size > top || (a - org) % kHeapGranule != 0) invalid();

  // The free blocks around the new one: before2 -> before -> [new] -> after.
  FarPtr before2{}, before{}, after = NextFree(FarPtr{}, 0);
  while (!after.IsNull() && Lin(after) < a) {
    before2 = before;
    before = after;
    after = NextFree(after, Lin(after));
  }
  if (!before.IsNull() && Lin(before) + FreeAt(before).bytes > a) invalid();
  if (!after.IsNull() && a + size > Lin(after)) invalid();

  FarPtr merged = Normalise(a);
  FarPtr mergedPrev = before;
  FarPtr next = after;
  if (!after.IsNull() && a + size == Lin(after)) {
    size += FreeAt(after).bytes;
    next = FreeAt(after).next;
  }
  if (!before.IsNull() && Lin(before) + FreeAt(before).bytes == a) {
    HeapFreeBlock& b = FreeAt(before);
    b.bytes = b.bytes + size;
    b.next = next;
    merged = before;
    mergedPrev = before2;
  } else {
    HeapFreeBlock& n = FreeAt(merged);
    n.next = next;
    n.bytes = size;
    if (before.IsNull()) {
      d.freeList = merged;
    } else {
      FreeAt(before).next = merged;
    }
  }

  // A free block that reaches the top goes back to the unused space.
  HeapFreeBlock& m = FreeAt(merged);
  if (Lin(merged) + m.bytes == top) {
    if (mergedPrev.IsNull()) {
      d.freeList = FarPtr{};
    } else {
      FreeAt(mergedPrev).next = FarPtr{};
    }
    d.heapPtr = merged;
  }
}

uint32_t Runtime::MemAvail() {
  RuntimeData& d = Data();
  Linear top = Lin(d.heapPtr), end = Lin(d.heapEnd);
  uint32_t total = end > top ? end - top : 0;
  for (FarPtr cur = NextFree(FarPtr{}, 0); !cur.IsNull(); cur = NextFree(cur, Lin(cur))) {
    total += FreeAt(cur).bytes;
  }
  return total;
}

uint32_t Runtime::MaxAvail() {
  RuntimeData& d = Data();
  Linear top = Lin(d.heapPtr), end = Lin(d.heapEnd);
  uint32_t largest = end > top ? end - top : 0;
  for (FarPtr cur = NextFree(FarPtr{}, 0); !cur.IsNull(); cur = NextFree(cur, Lin(cur))) {
    largest = std::max<uint32_t>(largest, FreeAt(cur).bytes);
  }
  return largest;
}
}  // namespace pc
