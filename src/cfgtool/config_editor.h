// RINGPICK.CFG on the host: the 67-byte settings record by field name, for
// users who want a configuration file (the program itself only reads it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"

namespace ringpick::cfg {

using RecordBytes = std::array<uint8_t, sizeof(SettingsRecord)>;

// "ringpick-cfg VERSION", the build's version.
std::string VersionText();

// The record of a fresh installation without options.
RecordBytes DefaultRecord();

// Sets one field from text, as `name=value`; returns an error message, or
// nothing when the value was taken.
std::optional<std::string> SetField(RecordBytes& record, std::string_view assignment);

// Every field as `name=value`, one a line, in record order.
std::vector<std::string> DescribeRecord(const RecordBytes& record);

// The names SetField knows, in record order.
std::vector<std::string_view> FieldNames();

// Each field in record order, a line each: its name, what it means and the
// values it takes, in the words a refused value names them.
std::vector<std::string> FieldHelp();

// A hotkey code as text that ParseHotkey reads back, such as "ctrl-alt-d".
std::string HotkeyText(HotkeyCode code);

}  // namespace ringpick::cfg
