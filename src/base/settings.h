// The one settings object: the 67-byte stored record, whose byte image is
// also the record of RINGPICK.CFG, and the working values that exist only in
// memory. Both are plain bytes, so the settings live in the program's image
// and travel with it when it is swapped out.
#pragma once

#include <cstdint>

#include "base/hotkey.h"
#include "pc/machine/records.h"
#include "pc/runtime/short_string.h"

namespace ringpick {

// A signed little-endian 32-bit field.
struct LeInt32 {
  pc::Le32 raw;

  constexpr operator int32_t() const { return static_cast<int32_t>(static_cast<uint32_t>(raw)); }
  constexpr LeInt32& operator=(int32_t v) {
    raw = static_cast<uint32_t>(v);
    return *this;
  }
};

// The stored settings, field for field the layout of the configuration file.
struct SettingsRecord {
  pc::Le16 port;  // 1 to 4: COM1 to COM4
  pc::Le16 baud;  // bits per second
  char parity;    // parity letter, "N" for none
  pc::Le16 dataBits;
  pc::Le16 stopBits;
  uint8_t reserved;              // set by the defaults, read by nothing
  pc::ShortString<10> areaCode;  // default area code, dialed after 1-
  pc::ShortString<10> prefixA;   // dialing prefixes offered as Alt-1 to Alt-3
  pc::ShortString<10> prefixB;
  pc::ShortString<10> prefixC;
  pc::Le16 hotkey;         // HotkeyCode: scan code first, shift mask second
  uint8_t helpPromptsOn;   // boolean
  uint8_t audioSignalsOn;  // boolean
  uint8_t waitSeconds;
  // Attribute pairs: the colour member on colour screens, the other on mono.
  uint8_t frameColor;
  uint8_t frameMono;
  uint8_t textColor;
  uint8_t textMono;
  uint8_t helpColor;
  uint8_t helpMono;
  uint8_t fieldColor;
  uint8_t fieldMono;
};

static_assert(sizeof(SettingsRecord) == 67 && alignof(SettingsRecord) == 1);
static_assert(pc::MemoryRecord<SettingsRecord>);

// The stored half is the base, so every field is reached by its own name
// (settings.port, settings.portOverride) and Stored() is the record that the
// configuration file replaces whole.
struct DialerSettings : SettingsRecord {
  uint8_t portOverride;         // /1 to /4; 0 for none
  LeInt32 waitPeriod;           // seconds the pop-up waits before its automatic exit
  uint8_t showHelp;             // boolean
  uint8_t quiet;                // boolean: audio prompts suppressed
  pc::String255 directoryPath;  // default phone directory file
  uint8_t defaultsSet;          // boolean: SetDefaultSettings has run

  SettingsRecord& Stored() { return *this; }
  const SettingsRecord& Stored() const { return *this; }
};

static_assert(pc::MemoryRecord<DialerSettings>);

inline constexpr int32_t kDefaultWaitSeconds = 60;

// Fills the stored half with the defaults, once: later calls change nothing,
// so values the command line set survive a failed configuration read.
void SetDefaultSettings(DialerSettings& settings);

}  // namespace ringpick
