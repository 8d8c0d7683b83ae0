#include "startup/installation.h"

#include <algorithm>

#include "dialing/configuration.h"
#include "dialing/entry_context.h"
#include "dialing/popup_cycle.h"
#include "dialing/serial_driver.h"
#include "popup/windows.h"
#include "resident/swap_kernel.h"

namespace ringpick {

namespace {

constexpr std::string_view kAlreadyInstalled =
    " RingPick is already installed.  Press the hotkey to use RingPick. ";
constexpr std::string_view kLoadNotice = " RingPick 2.0 is loaded, press hotkey to use it. ";
constexpr std::string_view kNotLoaded = " RingPick is not loaded, can't uninstall! ";
constexpr std::string_view kUnloaded =
    " RingPick has been unloaded.  Thank you for using RingPick - KYV. ";
constexpr std::string_view kUnableToUnload = "Unable to unload RingPick.";
constexpr std::string_view kCannotCreateSwapFile =
    "Cannot create swap file in C:\\  --  drive or space not available.";
constexpr std::string_view kSwapFileError = "Error accessing swap file";
constexpr std::string_view kNotResident =
    "RingPick could not stay resident: no expanded, extended or disk memory can hold it.";

constexpr uint16_t kAccessDenied = 5;
// Cells of the largest text screen a pop-up may open over (80 x 50), two
// bytes each; the save buffer is never smaller, so a pop-up over a taller
// text mode than the one at installation still saves the whole screen.
constexpr uint32_t kLargestTextScreenBytes = 80 * 50 * 2;

}  // namespace

void Startup::StartupMain() {
  DialerSettings& s = ctx_.data().settings;
  s.portOverride = 0;
  s.showHelp = 1;
  s.waitPeriod = 60;
  InitPopupState(ctx_);
  InitDialState(ctx_);

  CheckAlreadyInstalled();
  InstallResident();
  ctx_.runtime.Halt(0);
}

void Startup::CentredLine(std::string_view text) {
  ScreenServices& screen = ctx_.screen;
  ctx_.runtime.WriteLine("");
  screen.PutTextCentred(text, screen.CursorRowNow(), screen.PickAttr(0x3F, 0x0F));
  ctx_.runtime.WriteLine("");
}

void Startup::CheckAlreadyInstalled() {
  ParseCommandLine(ctx_, *this);
  if (manager_.IsInstalled(kResidentName)) {
    CentredLine(kAlreadyInstalled);
    ctx_.runtime.Halt(0);
  }
}

void Startup::InstallResident() {
  pc::Runtime& rt = ctx_.runtime;
  ScreenServices& screen = ctx_.screen;
  DialerSettings& s = ctx_.data().settings;

  screen.RefreshScreenInfo();
  uint32_t saveBytes = std::max<uint32_t>(
      4u * static_cast<uint32_t>(screen.Width()) * static_cast<uint32_t>(screen.Height()),
      kLargestTextScreenBytes);
  PopupState& popup = ctx_.data().popup;
  popup.savedScreen = rt.GetMem(static_cast<uint16_t>(saveBytes));
  popup.savedScreenBytes = popup.savedScreen.IsNull() ? 0 : static_cast<uint16_t>(saveBytes);

  OpenModemPort(ctx_, /*installationStep=*/true);

  SwapKernel kernel(manager_.context());
  ManagerData& md = ctx_.data().manager;
  const uint16_t kept = static_cast<uint16_t>(manager_.UsedParagraphs() + kResidentReserveParas);
  md.xmsAllowed = 1;
  if (kernel.CanUseXms(kept)) {
    kernel.SetInPlaceSwap(true);
    kernel.SetSwapMessages(!kernel.CanUseXms(kept));
  } else {
    md.xmsAllowed = 0;
    kernel.SetSwapMessages(!kernel.CanUseEms(kept));
    if (!kernel.CanUseEms(kept)) {
      TestSwapFile();
      DeleteSwapFile(kSwapFile1);
      DeleteSwapFile(kSwapFile2);
    }
  }

  SetDirectoryPath();

  pc::FarPtr stack = rt.cpu().r.StackTop();
  if (!manager_.DefineHotkeyPopup(s.hotkey, RegisterPopupCycle(ctx_), stack)) {
    AbortStartup(ctx_, std::string("RingPick did not load.  ") + std::string(kSupportSentence));
  }
  CloseSerialPort(rt, s.port);
  ShowLoadNotice();
  manager_.EnablePopups();
  manager_.InstallResidentBlock(kResidentName, manager_.RemoteUnloadAddress());
  manager_.GoResident(kept, 0, kSwapFile1, kSwapFile2);
  rt.WriteLine(kNotResident);
}

void Startup::SetDirectoryPath() {
  pc::Runtime& rt = ctx_.runtime;
  std::string own = rt.ParamStr(0);
  for (char& c : own) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  own.resize(std::min<size_t>(own.size(), 79));
  if (own.find(".EXE") == std::string::npos) {
    own += ".EXE";
    own.resize(std::min<size_t>(own.size(), 79));
  }
  pc::String255 found;
  DialerSettings& s = ctx_.data().settings;
  if (FindFile(rt, own, found)) {
    pc::String255 dir = DirectoryOf(found.View());
    s.directoryPath = dir;
    s.directoryPath += dir.View().ends_with('\\') ? "RPICK.DIR" : "\\RPICK.DIR";
  } else {
    s.directoryPath = "RPICK.DIR";
  }
}

void Startup::ShowLoadNotice() {
  ScreenServices& screen = ctx_.screen;
  screen.RefreshScreenInfo();
  const int w2 = screen.Width() / 2;
  const int h2 = screen.Height() / 2;
  const uint8_t frame = screen.PickAttr(0x3F, 0x0F);
  screen.BlankScreen();
  screen.DrawBox(w2 - 36, h2 - 7, w2 + 37, h2 + 8, frame, screen.PickAttr(0x4E, 0x0F),
                 " RingPick 2.0 ");
  screen.FillRect(w2 - 35, h2 - 6, w2 + 36, h2 + 7, ' ', frame);
  screen.PutTextCentred(kLoadNotice, h2 - 5, screen.PickAttr(0x1B, 0x0F));
  screen.MoveCursor(1, screen.Height() - 1);
}

void Startup::TestSwapFile() {
  pc::Runtime& rt = ctx_.runtime;
  pc::DosResult created = rt.Create(kSwapFile1, 0);
  if (created.Ok()) {
    if (!rt.Close(created.ax).Ok()) AbortStartup(ctx_, kSwapFileError);
  } else if (created.Error() != kAccessDenied) {
    AbortStartup(ctx_, kCannotCreateSwapFile);
  }
}

void Startup::DeleteSwapFile(std::string_view name) {
  if (ctx_.runtime.SetAttributes(name, 0).Ok()) ctx_.runtime.Delete(name);
}

void Startup::RemoveResidentCopy() {
  pc::Runtime& rt = ctx_.runtime;
  pc::FarPtr block = manager_.FindResidentByName(kResidentName);
  if (block.IsNull()) {
    CentredLine(kNotLoaded);
    rt.Halt(0);
  }
  manager_.UnhookAllVectors();
  pc::Memory& mem = rt.memory();
  const ResidentBlock& b = mem.Ref<ResidentBlock>(block);
  int32_t result = 0;
  if (!b.remote.IsNull()) {
    rt.cpu().CallFar(b.remote);
    result = static_cast<int32_t>(static_cast<uint32_t>(mem.Ref<ResidentBlock>(block).result));
  }
  // The log tells a removal apart from a refused one or an "already
  // installed" run, which look the same from outside.
  if (result == 1) rt.Log(kUnloadedEvent);
  CentredLine(result == 1 ? kUnloaded : kUnableToUnload);
  rt.Halt(0);
}

}  // namespace ringpick
