// Start-up from the DOS prompt: the main routine, the check for a copy that
// is already resident, and installation, which prepares the resident copy,
// registers the hotkey, shows the load notice and goes resident.
#pragma once

#include <string_view>

#include "base/context.h"
#include "resident/resident_manager.h"
#include "screen/screen_services.h"
#include "startup/command_line.h"

namespace ringpick {

inline constexpr std::string_view kResidentName = "RINGPICK";
// The event-log line of a removal that freed the resident copy (a face that
// follows the log learns there that the hotkey is gone).
inline constexpr std::string_view kUnloadedEvent = "RingPick has been unloaded";
inline constexpr std::string_view kSwapFile1 = "C:\\RP1.SWP";
inline constexpr std::string_view kSwapFile2 = "C:\\RP2.SWP";
// Follows "RingPick did not load." when the hotkey is refused.
inline constexpr std::string_view kSupportSentence =
    "Choose another hotkey with /K (for example /Kaltd) and try again.";

class Startup : public StartupServices {
 public:
  Startup(Context& ctx, ResidentManager& manager) : ctx_(ctx), manager_(manager) {}

  // Ends the program in every path: resident, or exit code 0.
  [[noreturn]] void StartupMain();
  void CheckAlreadyInstalled();
  // Returns only when going resident failed.
  void InstallResident();
  void ShowLoadNotice();
  void TestSwapFile();
  void DeleteSwapFile(std::string_view name);

  [[noreturn]] void RemoveResidentCopy() override;
  uint16_t UsedParagraphs() override { return manager_.UsedParagraphs(); }

 private:
  void SetDirectoryPath();
  void CentredLine(std::string_view text);

  Context& ctx_;
  ResidentManager& manager_;
};

}  // namespace ringpick
