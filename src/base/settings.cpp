#include "base/settings.h"

namespace ringpick {

void SetDefaultSettings(DialerSettings& settings) {
  if (settings.defaultsSet) return;
  SettingsRecord& s = settings.Stored();
  s = SettingsRecord{};  // all 67 bytes zero, then the defaults over them
  s.port = 1;
  s.baud = 1200;
  s.parity = 'N';
  s.dataBits = 8;
  s.stopBits = 1;
  s.reserved = 1;
  s.hotkey = kDefaultHotkey;
  s.helpPromptsOn = 1;
  s.audioSignalsOn = 1;
  s.waitSeconds = kDefaultWaitSeconds;
  s.frameColor = 0x1E;
  s.frameMono = 0x0F;
  s.textColor = 0x1F;
  s.textMono = 0x0F;
  s.helpColor = 0x4E;
  s.helpMono = 0x0F;
  s.fieldColor = 0x71;
  s.fieldMono = 0x07;
  settings.defaultsSet = 1;
}

}  // namespace ringpick
