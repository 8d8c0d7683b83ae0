// The resident manager: the interrupt handlers that watch for the hotkey and
// note which BIOS and DOS services are busy, the test of when a pop-up is
// safe, the pop-up dispatch (RunPopup with its stack and context switches),
// and the foreground operations of start-up, going resident, the registry
// of resident copies and removal.
//
// Every operation works on one program's resident segment through a
// ResidentContext; the handlers make theirs from their own code segment, so
// none of them relies on the interrupted program's segment registers, and
// nothing lives in host memory between calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "resident/resident_context.h"

namespace ringpick {

inline constexpr char kManagerInstallFailed[] = "Unable to install TSR manager";

// Entries in the non-resident code segment (PSP + kCodeParas), swapped out
// with the image.
inline constexpr uint16_t kRemoteUnloadEntry = layout::kResidencyEntries + 0x00;
inline constexpr uint16_t kManagerExitEntry = layout::kResidencyEntries + 0x10;

// Thrown by the exit handler when the program ends during a pop-up: the host
// stack unwinds to RunPopup, which goes on right after its call of the
// pop-up procedure.
struct ResumeAfterPopup {};

class ResidentManager {
 public:
  explicit ResidentManager(const ResidentContext& ctx) : ctx_(ctx) {}
  ResidentManager(pc::RuntimeLink link, uint16_t psp) : ctx_(ResidentContext::ForPsp(link, psp)) {}

  const ResidentContext& context() const { return ctx_; }

  // --- Start-up, in the program's start-up order ---
  // XMS detection, the exit handler, the state and the hooks. A failed hook
  // writes kManagerInstallFailed and ends the program with exit code 1.
  void StartUp();
  void InitializeState();
  void ApplyTimerPatch();
  bool HookStartupVectors();

  // --- Vector slots, pop-ups, hotkeys ---
  bool HookVector(int slot, uint8_t vector, pc::FarPtr handler);
  void UnhookVector(int slot);
  void UnhookAllVectors();
  bool DefinePopup(uint8_t& number, pc::FarPtr procedure, pc::FarPtr stack);
  bool DefineHotkeyPopup(uint16_t hotkey, pc::FarPtr procedure, pc::FarPtr stack);
  void EnablePopups();
  void DisablePopups();

  // --- Going resident, registry, removal ---
  uint16_t UsedParagraphs();
  uint16_t BlockParagraphs();
  // Does not return on success.
  void GoResident(uint16_t keptParagraphs, uint8_t exitCode, std::string_view name1,
                  std::string_view name2);
  void InstallResidentBlock(std::string_view name, pc::FarPtr remoteProcedure);
  pc::FarPtr FindResidentBlock();
  pc::FarPtr FindResidentByName(std::string_view name);
  bool IsInstalled(std::string_view name);
  void UnlinkResidentBlock();
  bool CanUnload();
  bool Unload();
  void RemoteUnload();
  void ReleaseResident();
  void ManagerExitHandler();
  // Where RemoteUnload lies, to pass to InstallResidentBlock.
  pc::FarPtr RemoteUnloadAddress() const;

  // --- Handlers (run with CS = the resident segment) ---
  void BusyWrapper(Hooked which, Busy bit);
  void TimerHandler();
  void KeyboardHandler();
  void KeyServiceHandler();
  void IdleHandler();
  void CriticalErrorHandler();
  void PopupDosWrapper();
  void RemoteEntry();
  void TryPopup();
  void RunPopup();

 private:
  void RegisterEntries();
  void StartPopup();
  void CountDown();
  bool DosBusy();
  void SetPsp(uint16_t psp);
  uint16_t GetPsp();
  pc::FarPtr Previous(Hooked which) const;

  ResidentContext ctx_;
};

}  // namespace ringpick
