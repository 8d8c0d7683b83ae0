// The swap kernel: chooses the swap medium, writes the program image out
// once before the program stays resident, and exchanges the image with
// whatever occupies its memory for the length of every pop-up. The image
// always comes back to the addresses it was written from.
//
// Media: EMS (16 KB pages through physical page 0 of the page frame), an
// XMS block (in-place, 2048-byte chunks through the resident buffer), or
// files on disk (in-place with one file, or two files in 32768-byte chunks).
#pragma once

#include <cstdint>
#include <string_view>

#include "resident/resident_context.h"

namespace ringpick {

inline constexpr char kSwapInMessage[] = "Swapping in...";
inline constexpr char kSwapOutMessage[] = "Swapping out...";
inline constexpr char kFatalSwapMessage[] =
    "Fatal error swapping between file and memory. Restart with <Ctrl>,<Alt><Del>.";
inline constexpr char kSwapAbortMessage[] = "Error attempting to swap memory - program aborting";

class SwapKernel {
 public:
  explicit SwapKernel(const ResidentContext& ctx) : ctx_(ctx) {}

  // At start-up: the in-place exchange routines and the kernel's defaults.
  void Initialize();

  // --- Foreground, before the program stays resident ---
  bool SetupSwap(pc::FarPtr end, std::string_view name1, std::string_view name2);
  bool CanUseEms(uint16_t paragraphs);
  bool CanUseXms(uint16_t paragraphs);
  void SetInPlaceSwap(bool on);
  void SetSwapMessages(bool on);

  // --- Around a pop-up, on the kernel's stack (RunPopup) ---
  void SwapIn();
  void SwapOut();
  void ExchangeImage();
  // Frees the EMS handle or XMS block or deletes the swap files.
  void ReleaseMedium();

  void ShowStatusLine(std::string_view message);
  void RestoreStatusLine();
  [[noreturn]] void FatalStop();

  pc::FarPtr ImageStart() const;
  pc::FarPtr InPlaceBuffer() const;
  bool DiskMedium() const;

 private:
  // CanUseXms without the preference for EMS.
  bool XmsHolds(uint16_t paragraphs);
  bool InitialSwapOut();
  bool WriteImageToFile(const char* name, uint16_t attributes);
  bool ReadImageFromFile(const char* name);
  // The image to (DOS 40h) or from (3Fh) the open swap file in 32 KB chunks;
  // a short transfer is a failure. Closes the file.
  bool TransferImageAndClose(uint16_t dosFunction);
  void ExchangeEms();
  void ExchangeTwoFiles();
  void ExchangeInPlaceXms();
  void ExchangeInPlaceDisk();
  bool XmsMove(uint32_t length, uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle,
               uint32_t destOffset);
  void ExchangeVectorTable();
  void PointPopupVectors();
  void SwitchToEntryStack();
  void ReleaseMediumAfterFailedWrite();
  pc::FarPtr NameAddress(int which) const;

  ResidentContext ctx_;
};

}  // namespace ringpick
