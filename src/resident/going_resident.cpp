// Going resident, the registry of resident copies and removal: the
// foreground side of the resident manager.
#include <cstring>

#include "resident/resident_manager.h"
#include "resident/swap_kernel.h"

namespace ringpick {

namespace {

constexpr pc::Linear kInterAppArea = 0x04F0;
// More resident copies than conventional memory could hold: a chain this
// long loops through memory that another program damaged.
constexpr int kMaxResidentBlocks = 640;

}  // namespace

uint16_t ResidentManager::UsedParagraphs() {
  pc::FarPtr top = ctx_.Runtime().HeapPtr();
  return static_cast<uint16_t>(top.segment + (top.offset >> 4) - ctx_.Psp() + 1);
}

uint16_t ResidentManager::BlockParagraphs() {
  uint16_t end = ctx_.memory().Read16(pc::Linear{ctx_.Psp()} << 4 | 2);
  return static_cast<uint16_t>(end - ctx_.Psp());
}

void ResidentManager::GoResident(uint16_t keptParagraphs, uint8_t exitCode, std::string_view name1,
                                 std::string_view name2) {
  ResidentState& s = ctx_.state();
  ManagerData& d = ctx_.data();
  pc::Runtime rt = ctx_.Runtime();
  pc::Memory& memory = ctx_.memory();
  std::string first(name1), second(name2);
  d.savedHeapEnd = rt.HeapEnd();
  d.savedPopupsEnabled = s.popupsEnabled;
  s.popupsEnabled = 0;
  pc::FarPtr end{0, static_cast<uint16_t>(ctx_.Psp() + keptParagraphs)};

  auto fail = [&]() {
    rt.SetHeapEnd(d.savedHeapEnd);
    d.resident = 0;
    s.popupsEnabled = d.savedPopupsEnabled;
  };
  if (d.timerConflict || UsedParagraphs() > keptParagraphs || BlockParagraphs() < keptParagraphs) {
    fail();
    return;
  }
  s.blockSizeField = keptParagraphs;
  rt.SetHeapEnd(end);
  d.resident = 1;
  // The run time's own handlers live in the image: the table gets the
  // vectors it had before the program started (21h stays as it is).
  for (size_t i = 0; i < pc::kRuntimeVectorCount; ++i) {
    memory.SetVector(pc::kRuntimeVectors[i], rt.SavedVector(pc::kRuntimeVectors[i]));
  }
  SwapKernel kernel(ctx_);
  if (!kernel.SetupSwap(end, first, second)) {
    fail();
    return;
  }
  s.popupsEnabled = d.savedPopupsEnabled;
  pc::Regs& r = ctx_.cpu().r;
  r.dx = static_cast<uint16_t>(kernel.ImageStart().segment - ctx_.Psp());
  ctx_.Dos(static_cast<uint16_t>(0x3100 | exitCode));
  ctx_.cpu().Fault("DOS returned from terminate and stay resident (function 31h)");
}

void ResidentManager::InstallResidentBlock(std::string_view name, pc::FarPtr remoteProcedure) {
  ResidentState& s = ctx_.state();
  ResidentBlock& b = ctx_.block();
  pc::FarPtr own = ctx_.BlockAddress();
  if (!s.published) {
    pc::FarPtr found = FindResidentBlock();
    if (!found.IsNull() && pc::Memory::Holds<ResidentBlock>(found)) {
      ctx_.memory().Ref<ResidentBlock>(found).previous = own;
      b.next = found;
    } else {
      b.next = pc::FarPtr{};
    }
    b.nameText = name;
    b.name = own.Plus(offsetof(ResidentBlock, nameText));
    b.previous = pc::FarPtr{};
    b.version = 0x0400;
    b.state = ctx_.StateAddress();
    s.published = 1;
  }
  if (remoteProcedure.IsNull()) {
    b.remote = pc::FarPtr{};
    return;
  }
  b.remote = ctx_.Entry(ResidentEntry::RemoteEntry);
  uint8_t number = 0;
  if (DefinePopup(number, remoteProcedure, ctx_.cpu().r.StackTop())) {
    s.remotePopup = number;
  } else {
    b.remote = pc::FarPtr{};
  }
}

pc::FarPtr ResidentManager::FindResidentBlock() {
  pc::Memory& memory = ctx_.memory();
  pc::Cpu& cpu = ctx_.cpu();
  pc::Regs& r = cpu.r;
  pc::FarPtr saved = memory.ReadFar(kInterAppArea);
  memory.WriteFar(kInterAppArea, pc::FarPtr{});
  pc::FarPtr result;
  r.ax = 0xF0F0;
  r.es = 0;
  r.di = 0;
  cpu.Int(0x16);
  if (r.ax == 0x0F0F) {
    result = pc::FarPtr{r.di, r.es};
    if (result.IsNull()) {
      r.ax = 0xE0E0;
      cpu.Int(0x16);
      if (r.ax == 0x1F1F) result = memory.ReadFar(kInterAppArea);
    }
  }
  memory.WriteFar(kInterAppArea, saved);
  return result;
}

pc::FarPtr ResidentManager::FindResidentByName(std::string_view name) {
  pc::Memory& memory = ctx_.memory();
  pc::FarPtr at = FindResidentBlock();
  // Another program may answer the query with junk: a record that would
  // cross the end of memory ends the walk.
  for (int n = 0; n < kMaxResidentBlocks && !at.IsNull() && pc::Memory::Holds<ResidentBlock>(at);
       ++n) {
    const ResidentBlock& b = memory.Ref<ResidentBlock>(at);
    if (b.nameText.View() == name) return at;
    at = b.next;
  }
  return pc::FarPtr{};
}

bool ResidentManager::IsInstalled(std::string_view name) {
  return !FindResidentByName(name).IsNull();
}

void ResidentManager::UnlinkResidentBlock() {
  ResidentState& s = ctx_.state();
  if (!s.published) return;
  ResidentBlock& b = ctx_.block();
  pc::Memory& memory = ctx_.memory();
  const pc::FarPtr next = b.next, previous = b.previous;
  if (!next.IsNull() && pc::Memory::Holds<ResidentBlock>(next)) {
    memory.Ref<ResidentBlock>(next).previous = previous;
  }
  if (!previous.IsNull() && pc::Memory::Holds<ResidentBlock>(previous)) {
    memory.Ref<ResidentBlock>(previous).next = next;
  }
  s.published = 0;
}

bool ResidentManager::CanUnload() {
  if (!ctx_.data().resident) return false;
  ResidentState& s = ctx_.state();
  pc::Memory& memory = ctx_.memory();
  bool seen[256] = {};
  for (int slot = kSlotCount; slot >= 1; --slot) {
    const VectorSlot& v = s.slots[slot - 1];
    if (!v.used) continue;
    pc::FarPtr current =
        s.imageSwappedOut ? pc::FarPtr(s.savedVectorTable[v.vector]) : memory.Vector(v.vector);
    bool passes = v.vector == 0x05 || current == pc::FarPtr(v.handler) || seen[v.vector];
    if (!passes) return false;
    seen[v.vector] = true;
  }
  return true;
}

bool ResidentManager::Unload() {
  if (!CanUnload()) return false;
  ResidentState& s = ctx_.state();
  DisablePopups();
  ctx_.data().exitHandlerActive = 0;
  if (s.imageSwappedOut) {
    // The swap-out at the end of this pop-up installs the unhooked table.
    for (int slot = kSlotCount; slot >= 1; --slot) {
      const VectorSlot& v = s.slots[slot - 1];
      if (v.used) s.savedVectorTable[v.vector] = pc::FarPtr(v.previous);
    }
  } else {
    UnhookAllVectors();
  }
  UnlinkResidentBlock();
  s.removalRequested = 1;
  pc::Regs& r = ctx_.cpu().r;
  for (uint16_t handle = 0; handle < 20; ++handle) {
    r.bx = handle;
    ctx_.Dos(0x3E00);
  }
  return true;
}

void ResidentManager::RemoteUnload() {
  ctx_.block().result = Unload() ? 1 : 0;
}

void ResidentManager::ReleaseResident() {
  ResidentState& s = ctx_.state();
  pc::Regs& r = ctx_.cpu().r;
  r.es = ctx_.memory().Read16((pc::Linear{ctx_.Psp()} << 4) + 0x2C);
  ctx_.Dos(0x4900);
  if (s.imageSwappedOut) SwapKernel(ctx_).ReleaseMedium();
  r.es = ctx_.Psp();
  ctx_.Dos(0x4900);
}

void ResidentManager::ManagerExitHandler() {
  ManagerData& d = ctx_.data();
  ResidentState& s = ctx_.state();
  pc::Runtime rt = ctx_.Runtime();
  rt.SetExitProc(d.previousExitProc);
  if (!d.exitHandlerActive) return;
  UnlinkResidentBlock();
  DisablePopups();
  // Only a resident copy inside one of its pop-ups has a RunPopup to go back
  // to; a copy that fails while going resident ends like any other run.
  bool inPopup = d.resident && ctx_.BusyBit(Busy::Popup) && (s.imageIn || !s.imageSwappedOut);
  if (inPopup) {
    // Refused or not, the interrupted program comes back first: the copy
    // stays, with its pop-ups off for good, when it cannot be removed.
    if (!Unload()) s.popupsEnded = 1;
    throw ResumeAfterPopup{};
  }
  if (!s.imageSwappedOut) UnhookAllVectors();
}

}  // namespace ringpick
