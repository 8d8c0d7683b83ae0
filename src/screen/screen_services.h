// The text-mode screen toolkit RingPick's windows are made of: direct writes
// to video memory, attributes, framed boxes, rectangle save and restore, the
// cursor, keys through interrupt 16h, a one-line field editor with
// registered exit keys, pauses, speaker tones and the time of day.
// Rows and columns count from 1.
//
// What it keeps between calls (screen facts, the current attribute, the
// exit-key registrations) lives in a ScreenState record in the program's data
// segment, so a resident copy keeps its registrations across pop-ups.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/screen_state.h"
#include "pc/machine/records.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/short_string.h"
#include "screen/row_reader.h"

namespace ringpick {

// Field-ending command codes.
inline constexpr uint8_t cmdSelect = 3;
inline constexpr uint8_t cmdQuit = 4;
inline constexpr uint8_t cmdScanDown = 200;
inline constexpr uint8_t cmdPrefixA = 201;
inline constexpr uint8_t cmdPrefixB = 202;
inline constexpr uint8_t cmdPrefixC = 203;
inline constexpr uint8_t cmdSave = 204;
inline constexpr uint8_t cmdFind = 205;

// Keys as AddExitKey takes them: an ordinary key is its character; an
// extended key (interrupt 16h gave character 0) is 100h plus its scan code.
namespace key {
inline constexpr uint16_t kBackspace = 8;
inline constexpr uint16_t kEnter = 13;
inline constexpr uint16_t kEsc = 27;
inline constexpr uint16_t kUp = 0x148;
inline constexpr uint16_t kDown = 0x150;
inline constexpr uint16_t kLeft = 0x14B;
inline constexpr uint16_t kRight = 0x14D;
inline constexpr uint16_t kHome = 0x147;
inline constexpr uint16_t kEnd = 0x14F;
inline constexpr uint16_t kInsert = 0x152;
inline constexpr uint16_t kDelete = 0x153;
inline constexpr uint16_t kF2 = 0x13C;
inline constexpr uint16_t kF3 = 0x13D;
inline constexpr uint16_t kAlt1 = 0x178;
inline constexpr uint16_t kAlt2 = 0x179;
inline constexpr uint16_t kAlt3 = 0x17A;
}  // namespace key

enum class CharClass : uint8_t { Any, Numeric };
// How EditField treats the text it opens with: as text to edit, or as an
// offer (a default file name) that the first character typed replaces; an
// editing key first (an arrow, Home, End, Backspace, Del) keeps it to edit.
enum class FieldStart : uint8_t { Edit, Offer };

class ScreenServices : public RowReader {
 public:
  // `state` is where this program keeps its ScreenState.
  ScreenServices(pc::Runtime& runtime, pc::FarPtr state);

  // At program start: clears the state and reads the screen facts.
  void Init();

  void RefreshScreenInfo();
  int Width() override;
  int Height();
  bool IsTextMode();
  bool IsColour();
  uint8_t VideoMode();
  uint8_t PickAttr(uint8_t colourAttr, uint8_t monoAttr);

  struct CursorPosition {
    int row;
    int column;
  };
  CursorPosition HardwareCursorPos();
  void SaveCursor(SavedCursor& out);
  void RestoreCursor(const SavedCursor& saved);
  void UnderlineCursor();
  void MoveCursor(int column, int row);

  // `buffer` holds 2 bytes a cell (character, attribute), row by row.
  void SaveRect(int left, int top, int right, int bottom, pc::FarPtr buffer);
  void RestoreRect(int left, int top, int right, int bottom, pc::FarPtr buffer);
  void FillRect(int left, int top, int right, int bottom, char ch, uint8_t attr);
  void DrawBox(int left, int top, int right, int bottom, uint8_t frameAttr, uint8_t headerAttr,
               std::string_view header);
  void PutText(std::string_view text, int row, int column, uint8_t attr);
  void PutTextCentred(std::string_view text, int row, uint8_t attr);
  void PaintAttr(int count, int row, int column, uint8_t attr);
  pc::String255 ReadRowChars(int count, int row, int column) override;
  void BlankScreen();
  int CursorRowNow();
  uint8_t CurrentAttr();
  void SetCurrentAttr(uint8_t attr);

  bool KeyWaiting();
  // A character, or 0 and then (on the next call) the scan code.
  uint8_t NextKey();

  void PauseMs(uint32_t ms);
  void ToneOn(uint16_t hz);
  void ToneOff();
  uint32_t SecondsOfDay();

  uint8_t EditField(std::string_view prompt, int row, int column, int maxLength, int width,
                    CharClass charClass, uint8_t promptAttr, uint8_t fieldAttr, pc::String255& text,
                    FieldStart start = FieldStart::Edit);
  void AddExitKey(uint16_t key, uint8_t command);

 private:
  ScreenState& State();
  // The cell's address in video memory; nothing outside the screen.
  std::optional<pc::Linear> CellAddress(int row, int column);
  void PutCell(int row, int column, char ch, uint8_t attr);
  // One key as AddExitKey names keys (an extended key as 100h + scan code).
  uint16_t NextKeyCode();
  // The command a key ends EditField with, if it is an exit key.
  std::optional<uint8_t> ExitCommand(uint16_t key);

  pc::Runtime& runtime_;
  pc::FarPtr state_;
};

}  // namespace ringpick
