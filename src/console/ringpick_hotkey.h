// RingPick's pop-up hotkey as the front end can know it without looking
// into the PC's memory: from the start line of the RINGPICK run that went
// resident (its /K option) and the RINGPICK.CFG beside that program file on
// its drive (whose record replaces the command line's, as RingPick reads
// it at installation). Before any copy is resident, and after a removal
// (the line RingPick logs when /U freed the copy), the hotkey a start of
// C:\RINGPICK.EXE would get with no options.
//
// What it does not follow: RingPick takes the RINGPICK.CFG beside the first
// RINGPICK.EXE it finds in the current directory, its own directory (DOS 3
// and later) or along PATH. The log names neither the current directory nor
// PATH, and reading them from DOS's memory is what this class stays away
// from, so a copy started by path while another RINGPICK.EXE sits in the
// current directory (or under DOS 2, outside PATH) may read another file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/hotkey.h"
#include "pc/dos/host_folder_drive.h"

namespace pc::console {

class RingPickHotkey {
 public:
  // The PC's drives by number (0 = A:), null where there is none.
  using Drives = std::function<HostFolderDrive*(int drive)>;
  explicit RingPickHotkey(Drives drives);

  // An event of the PC's log (EventLog::SetObserver): RingPick's starts,
  // a copy going resident, its removal, a reboot.
  void Saw(std::string_view event);

  ringpick::HotkeyCode Code() const { return code_; }

 private:
  ringpick::HotkeyCode FromStart(std::string_view path, std::string_view tail) const;

  Drives drives_;
  ringpick::HotkeyCode code_;
  ringpick::HotkeyCode starting_;  // what the run being started would register
  bool resident_ = false;
};

// The command line's hotkey: the last /K option's, else Ctrl+Alt+D.
ringpick::HotkeyCode HotkeyOfCommandTail(std::string_view tail);

}  // namespace pc::console
