#include "resident/resident_manager.h"

#include <cstring>

#include "base/program_data.h"
#include "resident/memory_services.h"
#include "resident/swap_kernel.h"

namespace ringpick {

namespace {

constexpr uint16_t kBiosShiftFlags = 0x0417;
constexpr uint16_t kBiosKeyboardType = 0x0496;
constexpr uint8_t kTimerSignature[5] = {0xCB, 0x53, 0x4B, 0x42, 0x49};  // RETF "SKBI"
constexpr uint8_t kTimerPattern[4] = {0x8C, 0xCB, 0x3B, 0xC3};
constexpr int kTimerScanBytes = 101;

struct HookPlan {
  int slot;
  Hooked which;
  ResidentEntry entry;
};

constexpr HookPlan kHookPlan[] = {
    {1, Hooked::PrintScreen, ResidentEntry::PrintScreen},
    {2, Hooked::Timer, ResidentEntry::Timer},
    {3, Hooked::Keyboard, ResidentEntry::Keyboard},
    {5, Hooked::Disk, ResidentEntry::Disk},
    {7, Hooked::KeyService, ResidentEntry::KeyService},
    {9, Hooked::AbsoluteRead, ResidentEntry::AbsoluteRead},
    {10, Hooked::AbsoluteWrite, ResidentEntry::AbsoluteWrite},
    {11, Hooked::Idle, ResidentEntry::Idle},
    // Only under DOS 10 and later.
    {4, Hooked::Video, ResidentEntry::Video},
    {6, Hooked::Serial, ResidentEntry::Serial},
    {8, Hooked::Printer, ResidentEntry::Printer},
};

// The general and segment registers TryPopup and RemoteEntry keep on the
// stack across a pop-up, in push order.
void PushRegisters(pc::Processor& cpu) {
  pc::Regs& r = cpu.r;
  for (uint16_t v : {r.flags, r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es}) cpu.Push16(v);
}

void PopRegisters(pc::Processor& cpu) {
  pc::Regs& r = cpu.r;
  for (uint16_t* v : {&r.es, &r.ds, &r.bp, &r.di, &r.si, &r.dx, &r.cx, &r.bx, &r.ax}) {
    *v = cpu.Pop16();
  }
  // As an interrupt return would: the whole flags word comes back.
  r.flags = static_cast<uint16_t>(cpu.Pop16() | 0x0002);
}

}  // namespace

pc::FarPtr ResidentManager::Previous(Hooked which) const {
  return ctx_.state().previous[static_cast<int>(which)];
}

// --- Start-up ---

void ResidentManager::RegisterEntries() {
  pc::RuntimeLink link = ctx_.link();
  pc::Runtime rt = ctx_.Runtime();
  auto handler = [&](ResidentEntry e, const char* name, void (ResidentManager::*fn)()) {
    rt.RegisterCode(ctx_.Entry(e), name, [link, fn](pc::Processor& cpu) {
      ResidentManager manager(ResidentContext(link, cpu.r.cs));
      (manager.*fn)();
    });
  };
  auto wrapper = [&](ResidentEntry e, const char* name, Hooked which, Busy bit) {
    rt.RegisterCode(ctx_.Entry(e), name, [link, which, bit](pc::Processor& cpu) {
      ResidentManager(ResidentContext(link, cpu.r.cs)).BusyWrapper(which, bit);
    });
  };
  wrapper(ResidentEntry::PrintScreen, "ringpick: int 05h", Hooked::PrintScreen, Busy::PrintScreen);
  handler(ResidentEntry::Timer, "ringpick: int 08h", &ResidentManager::TimerHandler);
  handler(ResidentEntry::Keyboard, "ringpick: int 09h", &ResidentManager::KeyboardHandler);
  wrapper(ResidentEntry::Video, "ringpick: int 10h", Hooked::Video, Busy::Video);
  wrapper(ResidentEntry::Disk, "ringpick: int 13h", Hooked::Disk, Busy::Disk);
  wrapper(ResidentEntry::Serial, "ringpick: int 14h", Hooked::Serial, Busy::Serial);
  handler(ResidentEntry::KeyService, "ringpick: int 16h", &ResidentManager::KeyServiceHandler);
  wrapper(ResidentEntry::Printer, "ringpick: int 17h", Hooked::Printer, Busy::Printer);
  wrapper(ResidentEntry::AbsoluteRead, "ringpick: int 25h", Hooked::AbsoluteRead,
          Busy::AbsoluteRead);
  wrapper(ResidentEntry::AbsoluteWrite, "ringpick: int 26h", Hooked::AbsoluteWrite,
          Busy::AbsoluteWrite);
  handler(ResidentEntry::Idle, "ringpick: int 28h", &ResidentManager::IdleHandler);
  handler(ResidentEntry::CriticalError, "ringpick: pop-up int 24h",
          &ResidentManager::CriticalErrorHandler);
  handler(ResidentEntry::PopupDos, "ringpick: pop-up int 21h", &ResidentManager::PopupDosWrapper);
  handler(ResidentEntry::RemoteEntry, "ringpick: remote entry", &ResidentManager::RemoteEntry);
  // Ctrl-Break and Ctrl-C during a pop-up meet a bare interrupt return.
  ctx_.memory().Write8(ctx_.Entry(ResidentEntry::ImmediateReturn), 0xCF);

  uint16_t codeSegment = static_cast<uint16_t>(ctx_.Psp() + layout::kCodeParas);
  rt.RegisterCode(pc::FarPtr{kRemoteUnloadEntry, codeSegment}, "ringpick: RemoteUnload",
                  [link](pc::Processor& cpu) {
                    ResidentManager(ResidentContext::ForCodeSegment(link, cpu.r.cs)).RemoteUnload();
                  });
  rt.RegisterCode(
      pc::FarPtr{kManagerExitEntry, codeSegment}, "ringpick: ManagerExitHandler",
      [link](pc::Processor& cpu) {
        ResidentManager(ResidentContext::ForCodeSegment(link, cpu.r.cs)).ManagerExitHandler();
      });
}

pc::FarPtr ResidentManager::RemoteUnloadAddress() const {
  return pc::FarPtr{kRemoteUnloadEntry, static_cast<uint16_t>(ctx_.Psp() + layout::kCodeParas)};
}

void ResidentManager::StartUp() {
  // The state record comes first: it tells the other modules where the data
  // segment is.
  ResidentState& s = ctx_.state();
  std::memset(&s, 0, sizeof(ResidentState));
  s.dataSegment = ctx_.cpu().r.ds;
  pc::FarPtr program{static_cast<uint16_t>(pc::Runtime::ProgramDataOffset()), s.dataSegment};
  ProgramData& pd = ctx_.memory().Ref<ProgramData>(program);
  auto managerOffset =
      reinterpret_cast<const uint8_t*>(&pd.manager) - reinterpret_cast<const uint8_t*>(&pd);
  s.managerData = program.Plus(static_cast<uint16_t>(managerOffset));
  pc::Runtime rt = ctx_.Runtime();
  RegisterEntries();

  ManagerData& d = ctx_.data();
  std::memset(&d, 0, sizeof(ManagerData));
  d.emsAllowed = 1;
  d.xmsAllowed = 0;
  d.emsPreferred = 1;
  MemoryServices(ctx_).XmsDetect();

  d.previousExitProc = rt.ExitProc();
  rt.SetExitProc(
      pc::FarPtr{kManagerExitEntry, static_cast<uint16_t>(ctx_.Psp() + layout::kCodeParas)});
  d.exitHandlerActive = 1;

  InitializeState();
  SwapKernel(ctx_).Initialize();
  ApplyTimerPatch();
  if (!HookStartupVectors()) {
    rt.WriteLine(kManagerInstallFailed);
    rt.Halt(1);
  }
}

void ResidentManager::InitializeState() {
  ResidentState& s = ctx_.state();
  pc::Memory& memory = ctx_.memory();
  pc::Processor& cpu = ctx_.cpu();
  pc::Regs& r = cpu.r;
  MemoryServices services(ctx_);
  s.pendingTimeout = kPendingTimeout;
  s.idleCheck = 1;
  s.failAllowed = 1;

  s.netWareAtStart = services.NetWareLoggedIn() ? 1 : 0;
  if (!memory.Vector(0x33).IsNull()) {
    r.ax = 0x0000;
    cpu.Int(0x33);
    ctx_.SetOption(SwapOption::Mouse, r.ax == 0xFFFF);
  }
  ctx_.Dos(0x2F00);
  s.ownDta = pc::FarPtr{r.bx, r.es};
  s.psp = ctx_.Psp();
  s.mcb = static_cast<uint16_t>(ctx_.Psp() - 1);
  s.blockParas = BlockParagraphs();
  s.blockSizeField = s.blockParas;
  s.enhancedKeyboard = (memory.Read8(kBiosKeyboardType) & 0x10) ? 1 : 0;

  for (int i = 0; i < static_cast<int>(Hooked::Count); ++i) {
    s.previous[i] = memory.Vector(kHookedVectors[i]);
  }
  for (int i = 0; i < kPopupRuntimeVectorCount; ++i) {
    if (kPopupRuntimeVectors[i] != 0x3F)
      s.runtimeVectors[i] = memory.Vector(kPopupRuntimeVectors[i]);
  }

  ctx_.Dos(0x3000);
  s.dosMajor = r.AL();
  s.dosMinor = r.AH();
  ctx_.Dos(0x3400);
  pc::FarPtr inDos{r.bx, r.es};
  s.inDos = inDos;
  unsigned version = s.dosMajor * 100u + s.dosMinor;
  pc::FarPtr critical;
  if (version < 200) return;
  if (version < 300) {
    critical = inDos.Plus(1);
    s.failAllowed = 0;
  } else if (version == 300) {
    critical = inDos.offset == 0x019C
                   ? inDos.Plus(0xFFFF)
                   : pc::FarPtr{static_cast<uint16_t>(inDos.offset - 0x01AA), inDos.segment};
  } else if (version < 310) {
    critical = inDos;
    s.idleCheck = 0;
  } else if (version < 500) {
    critical = inDos.Plus(0xFFFF);
  } else {
    critical = inDos;
    s.idleCheck = 0;
  }
  s.criticalError = critical;
}

void ResidentManager::ApplyTimerPatch() {
  pc::Memory& memory = ctx_.memory();
  pc::Processor& cpu = ctx_.cpu();
  ManagerData& d = ctx_.data();
  pc::Linear entry = memory.Vector(0x08).ToLinear();
  for (int i = 0; i < 5; ++i) {
    if (memory.Read8(entry - 5 + i) != kTimerSignature[i]) return;
  }
  d.timerConflict = 1;
  for (int i = 0; i < kTimerScanBytes; ++i) {
    pc::Linear at = entry + static_cast<pc::Linear>(i);
    bool match = true;
    for (int k = 0; k < 4 && match; ++k) match = memory.Read8(at + k) == kTimerPattern[k];
    if (!match) continue;
    uint8_t jump = memory.Read8(at + 4);
    if (jump == 0x74 || jump == 0xEB) {
      bool wasEnabled = cpu.r.InterruptsEnabled();
      cpu.Cli();
      memory.Write8(at + 4, 0xEB);
      if (wasEnabled) cpu.Sti();
      d.timerConflict = 0;
    }
  }
}

bool ResidentManager::HookStartupVectors() {
  ResidentState& s = ctx_.state();
  int count = s.dosMajor >= 10 ? 11 : 8;
  for (int i = 0; i < count; ++i) {
    const HookPlan& p = kHookPlan[i];
    if (!HookVector(p.slot, kHookedVectors[static_cast<int>(p.which)], ctx_.Entry(p.entry))) {
      return false;
    }
  }
  return true;
}

// --- Vector slots, pop-ups, hotkeys ---

bool ResidentManager::HookVector(int slot, uint8_t vector, pc::FarPtr handler) {
  if (slot < 1 || slot > kSlotCount) return false;
  VectorSlot& v = ctx_.state().slots[slot - 1];
  if (v.used) return false;
  pc::Memory& memory = ctx_.memory();
  v.vector = vector;
  v.previous = memory.Vector(vector);
  memory.SetVector(vector, handler);
  v.handler = handler;
  v.used = 1;
  return true;
}

void ResidentManager::UnhookVector(int slot) {
  if (slot < 1 || slot > kSlotCount) return;
  VectorSlot& v = ctx_.state().slots[slot - 1];
  if (!v.used) return;
  ctx_.memory().SetVector(v.vector, v.previous);
  v.used = 0;
  v.previous = pc::FarPtr{};
}

void ResidentManager::UnhookAllVectors() {
  for (int slot = kSlotCount; slot >= 1; --slot) UnhookVector(slot);
}

bool ResidentManager::DefinePopup(uint8_t& number, pc::FarPtr procedure, pc::FarPtr stack) {
  ResidentState& s = ctx_.state();
  for (int i = 0; i < kPopupCount; ++i) {
    PopupEntry& e = s.popups[i];
    if (!e.procedure.IsNull()) continue;
    e.procedure = procedure;
    e.stack = stack;
    e.active = 0;
    number = static_cast<uint8_t>(i + 1);
    return true;
  }
  return false;
}

bool ResidentManager::DefineHotkeyPopup(uint16_t hotkey, pc::FarPtr procedure, pc::FarPtr stack) {
  uint8_t scan = static_cast<uint8_t>(hotkey);
  ResidentState& s = ctx_.state();
  if (scan == 0 || scan >= kHotkeyScanCodes || s.hotkeys[scan].popup != 0) return false;
  uint8_t number = 0;
  if (!DefinePopup(number, procedure, stack)) return false;
  s.hotkeys[scan].popup = number;
  s.hotkeys[scan].shift = static_cast<uint8_t>((hotkey >> 8) & 0x0F);
  return true;
}

void ResidentManager::EnablePopups() {
  ResidentState& s = ctx_.state();
  s.popupsEnabled = 1;
  if (!s.runtime3FSaved) {
    for (int i = 0; i < kPopupRuntimeVectorCount; ++i) {
      if (kPopupRuntimeVectors[i] == 0x3F) s.runtimeVectors[i] = ctx_.memory().Vector(0x3F);
    }
    s.runtime3FSaved = 1;
  }
}

void ResidentManager::DisablePopups() {
  ctx_.state().popupsEnabled = 0;
}

// --- Handlers ---

void ResidentManager::BusyWrapper(Hooked which, Busy bit) {
  pc::Processor& cpu = ctx_.cpu();
  cpu.Cli();
  if (ctx_.BusyBit(bit)) {
    cpu.JumpFar(Previous(which));
    return;
  }
  ctx_.SetBusy(bit, true);
  cpu.CallInterruptHandler(Previous(which), cpu.CallerFlags());
  ctx_.SetBusy(bit, false);
}

void ResidentManager::CountDown() {
  ResidentState& s = ctx_.state();
  if (s.pendingTicks == 0) return;
  s.pendingTicks = static_cast<uint16_t>(s.pendingTicks - 1);
  if (s.pendingTicks == 0 && s.pendingPopup >= 1 && s.pendingPopup <= kPopupCount) {
    s.popups[s.pendingPopup - 1].active = 0;
  }
}

void ResidentManager::TimerHandler() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  if (s.pendingTicks == 0) {
    cpu.JumpFar(Previous(Hooked::Timer));
    return;
  }
  if (ctx_.BusyBit(Busy::Timer)) {
    CountDown();
    cpu.JumpFar(Previous(Hooked::Timer));
    return;
  }
  ctx_.SetBusy(Busy::Timer, true);
  cpu.CallInterruptHandler(Previous(Hooked::Timer));
  cpu.Cli();
  ctx_.SetBusy(Busy::Timer, false);
  if (s.pendingTicks == 0) return;
  if (s.busyFlags != 0) {
    CountDown();
    return;
  }
  TryPopup();
}

void ResidentManager::KeyboardHandler() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  cpu.Sti();
  uint8_t shift = ctx_.memory().Read8(kBiosShiftFlags) & 0x0F;
  uint8_t scan = cpu.In(0x60);
  if (scan >= kHotkeyScanCodes || s.hotkeys[scan].popup == 0 || s.hotkeys[scan].shift != shift) {
    BusyWrapper(Hooked::Keyboard, Busy::Keyboard);
    return;
  }
  cpu.Cli();
  uint8_t number = s.hotkeys[scan].popup;
  PopupEntry& entry = s.popups[number - 1];
  if (s.popupsEnabled == 1 && !entry.active && s.pendingTicks == 0) {
    entry.active = 1;
    s.pendingPopup = number;
    s.pendingTicks = s.pendingTimeout;
  }
  cpu.Sti();
  // The keystroke is acknowledged here and never reaches the BIOS.
  uint8_t control = cpu.In(0x61);
  cpu.Out(0x61, control | 0x80);
  cpu.Out(0x61, control);
  cpu.Out(0x20, 0x20);
}

void ResidentManager::KeyServiceHandler() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  pc::Regs& r = cpu.r;
  pc::FarPtr previous = Previous(Hooked::KeyService);
  if (r.ax == 0xF0F0 || r.ax == 0xE0E0) {
    if (!s.published) {
      cpu.JumpFar(previous);
      return;
    }
    pc::FarPtr block = ctx_.BlockAddress();
    ctx_.block().previous = pc::FarPtr{};
    if (r.ax == 0xF0F0) {
      r.ax = 0x0F0F;
      r.es = block.segment;
      r.di = block.offset;
    } else {
      r.ax = 0x1F1F;
      ctx_.memory().WriteFar(0x04F0, block);
    }
    return;
  }
  if (ctx_.BusyBit(Busy::KeyboardService)) {
    cpu.JumpFar(previous);
    return;
  }
  auto callPrevious = [&](uint16_t ax) {
    ctx_.SetBusy(Busy::KeyboardService, true);
    r.ax = ax;
    cpu.CallInterruptHandler(previous, cpu.CallerFlags());
    ctx_.SetBusy(Busy::KeyboardService, false);
  };
  uint8_t function = r.AH();
  bool polls = function == 0x00 || (function == 0x10 && s.enhancedKeyboard);
  if (polls) {
    uint16_t callerAx = r.ax;
    uint16_t check = static_cast<uint16_t>((function + 1) << 8);
    // Waiting for a key, as the BIOS does, with interrupts enabled.
    cpu.Sti();
    for (;;) {
      callPrevious(check);
      bool keyWaiting = !r.ZeroFlag();
      if (s.busyFlags == 0) TryPopup();
      if (keyWaiting) break;
      cpu.IdlePoll();
    }
    callPrevious(callerAx);
  } else {
    callPrevious(r.ax);
  }
  if (s.busyFlags == 0) TryPopup();
}

void ResidentManager::IdleHandler() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  pc::FarPtr previous = Previous(Hooked::Idle);
  cpu.Cli();
  if (s.pendingTicks == 0 || ctx_.BusyBit(Busy::Idle)) {
    cpu.JumpFar(previous);
    return;
  }
  cpu.Sti();
  if (memory.Read8(s.inDos) >= 2 || (s.idleCheck && memory.Read8(s.criticalError) != 0)) {
    cpu.JumpFar(previous);
    return;
  }
  ctx_.SetBusy(Busy::Idle, true);
  cpu.CallInterruptHandler(previous);
  if (s.pendingTicks == 0 || ctx_.BusyBit(Busy::Popup)) {
    ctx_.SetBusy(Busy::Idle, false);
    return;
  }
  s.popupsEnabled = 0;
  ctx_.SetBusy(Busy::Idle, false);
  StartPopup();
}

bool ResidentManager::DosBusy() {
  const ResidentState& s = ctx_.state();
  pc::Memory& memory = ctx_.memory();
  if (s.inDos.IsNull()) return false;
  return memory.Read8(s.inDos) != 0 || memory.Read8(s.criticalError) != 0;
}

void ResidentManager::TryPopup() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  bool wasEnabled = cpu.r.InterruptsEnabled();
  cpu.Cli();
  if (!s.popupsEnabled || s.pendingTicks == 0 || s.busyFlags != 0) {
    if (wasEnabled) cpu.Sti();
    return;
  }
  s.popupsEnabled = 0;
  cpu.Sti();
  if (DosBusy()) {
    // The request stays pending and does not count down.
    s.popupsEnabled = 1;
    return;
  }
  StartPopup();
}

void ResidentManager::StartPopup() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  s.pendingTicks = 0;
  PushRegisters(cpu);
  s.selectedPopup = s.pendingPopup;
  s.selectedProcedure = pc::FarPtr(s.popups[s.selectedPopup - 1].procedure);
  uint8_t number = s.selectedPopup;
  RunPopup();
  // The copy may be gone now (removed in the pop-up): its state is still
  // there, in freed memory that nothing has claimed yet.
  s.popups[number - 1].active = 0;
  PopRegisters(cpu);
  s.popupsEnabled = s.popupsEnded ? 0 : 1;
}

uint16_t ResidentManager::GetPsp() {
  return ctx_.Dos(0x5100).bx;
}

void ResidentManager::SetPsp(uint16_t psp) {
  ctx_.cpu().r.bx = psp;
  ctx_.Dos(0x5000);
}

void ResidentManager::RunPopup() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  pc::Memory& memory = ctx_.memory();
  pc::Regs& r = cpu.r;
  SwapKernel kernel(ctx_);

  if (!s.netWareAtStart && MemoryServices(ctx_).NetWareLoggedIn()) return;
  ctx_.SetBusy(Busy::Popup, true);
  s.interruptedSs = r.ss;
  s.interruptedSp = r.sp;
  r.ss = ctx_.segment();
  r.sp = kKernelStackTop;

  bool dos2 = s.dosMajor == 2;
  if (dos2) memory.Write8(s.criticalError, 0xFF);
  s.interruptedPsp = GetPsp();
  SetPsp(s.psp);
  if (dos2) memory.Write8(s.criticalError, 0x00);

  bool skip = false;
  if (s.imageSwappedOut && kernel.DiskMedium()) {
    pc::FarPtr name = ctx_.StateField(offsetof(ResidentState, swapFile1));
    r.ds = name.segment;
    r.dx = name.offset;
    if (ctx_.Dos(0x4300).Carry()) {
      s.swapCheckStatus = r.ax;
      // A BEL to standard output: the byte lies in the resident state.
      s.criticalErrorCode = 0;
      pc::FarPtr bell = ctx_.StateField(offsetof(ResidentState, bell));
      s.bell = 0x07;
      r.bx = 1;
      r.cx = 1;
      r.ds = bell.segment;
      r.dx = bell.offset;
      ctx_.Dos(0x4000);
      skip = true;
    } else {
      s.swapCheckStatus = 0;
    }
  }

  if (!skip) {
    kernel.SwapIn();
    s.int21AtPopup = memory.Vector(0x21);
    r.dx = 0;
    s.interruptedBreak = ctx_.Dos(0x3300).DL();
    r.dx = 0;
    ctx_.Dos(0x3301);
    for (int i = 0; i < kPopupRuntimeVectorCount; ++i) {
      memory.SetVector(kPopupRuntimeVectors[i], s.runtimeVectors[i]);
    }
    memory.SetVector(0x21, ctx_.Entry(ResidentEntry::PopupDos));
    ctx_.Dos(0x2F00);
    s.interruptedDta = pc::FarPtr{r.bx, r.es};
    pc::FarPtr own = s.ownDta;
    r.ds = own.segment;
    r.dx = own.offset;
    ctx_.Dos(0x1A00);

    r.ds = s.dataSegment;
    s.exitSs = r.ss;
    s.exitSp = r.sp;
    if (ctx_.Option(SwapOption::Mouse)) {
      r.ax = 0x0002;
      cpu.Int(0x33);
    }
    r.bp = 0;
    try {
      cpu.CallFar(s.selectedProcedure);
    } catch (const ResumeAfterPopup&) {
      // The program ended inside the pop-up; its exit handler sent it here.
      r.ss = s.exitSs;
      r.sp = s.exitSp;
    }

    memory.SetVector(0x21, s.int21AtPopup);
    r.ss = ctx_.segment();
    r.sp = kKernelStackTop;
    kernel.SwapOut();
    if (ctx_.Option(SwapOption::Mouse)) {
      r.ax = 0x0001;
      cpu.Int(0x33);
    }
    pc::FarPtr dta = s.interruptedDta;
    r.ds = dta.segment;
    r.dx = dta.offset;
    ctx_.Dos(0x1A00);
    r.dx = s.interruptedBreak;
    ctx_.Dos(0x3301);
  }

  if (dos2) memory.Write8(s.criticalError, 0xFF);
  SetPsp(s.interruptedPsp);
  if (dos2) memory.Write8(s.criticalError, 0x00);
  r.ss = s.interruptedSs;
  r.sp = s.interruptedSp;
  r.ds = s.dataSegment;
  ctx_.SetBusy(Busy::Popup, false);
  if (s.removalRequested) ReleaseResident();
}

void ResidentManager::CriticalErrorHandler() {
  ResidentState& s = ctx_.state();
  pc::Regs& r = ctx_.cpu().r;
  s.criticalErrorCode = static_cast<uint8_t>(150 + (r.di & 0x1F));
  r.SetAL(s.failAllowed ? 3 : 0);
}

void ResidentManager::PopupDosWrapper() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  s.criticalErrorCode = 0;
  cpu.CallInterruptHandler(s.int21AtPopup, cpu.CallerFlags());
  if (s.criticalErrorCode != 0) {
    cpu.r.SetCarry(true);
    cpu.r.ax = s.criticalErrorCode;
    s.criticalErrorCode = 0;
  }
}

void ResidentManager::RemoteEntry() {
  ResidentState& s = ctx_.state();
  pc::Processor& cpu = ctx_.cpu();
  if (s.remotePopup == 0) return;
  PushRegisters(cpu);
  s.pendingPopup = s.remotePopup;
  s.selectedPopup = s.remotePopup;
  s.selectedProcedure = pc::FarPtr(s.popups[s.selectedPopup - 1].procedure);
  RunPopup();
  PopRegisters(cpu);
}

}  // namespace ringpick
