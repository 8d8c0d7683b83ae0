#include "cfgtool/config_editor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "version.h"

namespace ringpick::cfg {

namespace {

enum class Kind { Port, Baud, Parity, DataBits, StopBits, Byte, Text, Hotkey, Switch, Wait, Attr };

// One row a field: where it lies, what it takes (the bounds of a number,
// and the same in words for a refusal and for --fields) and what it means.
struct Field {
  std::string_view name;
  Kind kind;
  size_t offset;
  long least;
  long most;
  std::string_view range;
  std::string_view meaning;
};

constexpr std::string_view kAttrRange = "0 to 255, e.g. 0x1E";
constexpr std::string_view kTextRange = "up to 10 printable characters";
constexpr std::string_view kSwitchRange = "on or off";

constexpr Field kFields[] = {
    {"port", Kind::Port, offsetof(SettingsRecord, port), 1, 4, "COM1 to COM4: 1 to 4",
     "the modem's serial port"},
    {"baud", Kind::Baud, offsetof(SettingsRecord, baud), 1, 57600, "1 to 57600",
     "the line speed in bits a second"},
    {"parity", Kind::Parity, offsetof(SettingsRecord, parity), 0, 0, "N, O, E, M or S",
     "the line's parity"},
    {"dataBits", Kind::DataBits, offsetof(SettingsRecord, dataBits), 5, 8, "5 to 8",
     "data bits a character"},
    {"stopBits", Kind::StopBits, offsetof(SettingsRecord, stopBits), 1, 2, "1 or 2",
     "stop bits a character"},
    {"reserved", Kind::Byte, offsetof(SettingsRecord, reserved), 0, 255, kAttrRange,
     "unused by RingPick"},
    {"areaCode", Kind::Text, offsetof(SettingsRecord, areaCode), 0, 0, kTextRange,
     "put before a seven-digit number"},
    {"prefixA", Kind::Text, offsetof(SettingsRecord, prefixA), 0, 0, kTextRange,
     "the dialing prefix of Alt-1"},
    {"prefixB", Kind::Text, offsetof(SettingsRecord, prefixB), 0, 0, kTextRange,
     "the dialing prefix of Alt-2"},
    {"prefixC", Kind::Text, offsetof(SettingsRecord, prefixC), 0, 0, kTextRange,
     "the dialing prefix of Alt-3"},
    {"hotkey", Kind::Hotkey, offsetof(SettingsRecord, hotkey), 0, 0xFFFF,
     "any of ctrl, alt, leftshift, rightshift, then a letter, a digit or F1 to F10, such as "
     "ctrl-alt-d; or a 16-bit code",
     "the key that pops RingPick up"},
    {"helpPromptsOn", Kind::Switch, offsetof(SettingsRecord, helpPromptsOn), 0, 0, kSwitchRange,
     "the help line under the pop-up"},
    {"audioSignalsOn", Kind::Switch, offsetof(SettingsRecord, audioSignalsOn), 0, 0, kSwitchRange,
     "beeps while dialing"},
    {"waitSeconds", Kind::Wait, offsetof(SettingsRecord, waitSeconds), 10, 255, "10 to 255 seconds",
     "how long a dialed line is watched"},
    {"frameColor", Kind::Attr, offsetof(SettingsRecord, frameColor), 0, 255, kAttrRange,
     "frame, colour screen"},
    {"frameMono", Kind::Attr, offsetof(SettingsRecord, frameMono), 0, 255, kAttrRange,
     "frame, monochrome screen"},
    {"textColor", Kind::Attr, offsetof(SettingsRecord, textColor), 0, 255, kAttrRange,
     "text, colour screen"},
    {"textMono", Kind::Attr, offsetof(SettingsRecord, textMono), 0, 255, kAttrRange,
     "text, monochrome screen"},
    {"helpColor", Kind::Attr, offsetof(SettingsRecord, helpColor), 0, 255, kAttrRange,
     "help line, colour screen"},
    {"helpMono", Kind::Attr, offsetof(SettingsRecord, helpMono), 0, 255, kAttrRange,
     "help line, monochrome screen"},
    {"fieldColor", Kind::Attr, offsetof(SettingsRecord, fieldColor), 0, 255, kAttrRange,
     "number field, colour screen"},
    {"fieldMono", Kind::Attr, offsetof(SettingsRecord, fieldMono), 0, 255, kAttrRange,
     "number field, monochrome screen"},
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Decimal, or hexadecimal after 0x.
std::optional<long> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

void Put16(RecordBytes& r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Get16(const RecordBytes& r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

std::optional<std::string> Range(const Field& field, long v) {
  if (v >= field.least && v <= field.most) return std::nullopt;
  return std::string(field.name) + ": " + std::to_string(v) + " is out of range (" +
         std::string(field.range) + ")";
}

constexpr std::string_view kKeyNames[] = {
    "", "", "1", "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "0",  "",    "",
    "", "", "q", "w",  "e",  "r",  "t",  "y",  "u",  "i",  "o",  "p",  "",    "",
    "", "", "a", "s",  "d",  "f",  "g",  "h",  "j",  "k",  "l",  "",   "",    "",
    "", "", "z", "x",  "c",  "v",  "b",  "n",  "m",  "",   "",   "",   "",    "",
    "", "", "",  "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10",
};

// The name of a key that ParseHotkey can name, or empty.
std::string_view KeyName(uint8_t scan) {
  return scan < std::size(kKeyNames) ? kKeyNames[scan] : "";
}

}  // namespace

std::string VersionText() {
  return "ringpick-cfg " + std::string(kVersion);
}

RecordBytes DefaultRecord() {
  DialerSettings s{};
  SetDefaultSettings(s);
  RecordBytes r{};
  std::memcpy(r.data(), &s.Stored(), r.size());
  return r;
}

std::vector<std::string> FieldHelp() {
  std::vector<std::string> lines;
  for (const Field& f : kFields) {
    std::string line(f.name);
    line.resize(16, ' ');
    lines.push_back(line + std::string(f.meaning) + " (" + std::string(f.range) + ")");
  }
  return lines;
}

std::vector<std::string_view> FieldNames() {
  std::vector<std::string_view> names;
  for (const Field& f : kFields) names.push_back(f.name);
  return names;
}

std::string HotkeyText(HotkeyCode code) {
  std::string text;
  uint8_t mask = HotkeyShiftMask(code);
  if (mask & 0x04) text += "ctrl-";
  if (mask & 0x08) text += "alt-";
  if (mask & 0x02) text += "leftshift-";
  if (mask & 0x01) text += "rightshift-";
  uint8_t scan = HotkeyScanCode(code);
  std::string_view key = KeyName(scan);
  if (key.empty()) return text + "(no key: scan code " + std::to_string(scan) + ")";
  return text + std::string(key);
}

std::optional<std::string> SetField(RecordBytes& record, std::string_view assignment) {
  size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) {
    return "expected FIELD=VALUE, got \"" + std::string(assignment) + "\"";
  }
  std::string_view name = assignment.substr(0, eq);
  std::string_view value = assignment.substr(eq + 1);
  const Field* field = nullptr;
  for (const Field& f : kFields) {
    if (EqualsIgnoreCase(f.name, name)) field = &f;
  }
  if (!field)
    return "unknown field \"" + std::string(name) + "\" (ringpick-cfg --fields lists them)";
  name = field->name;

  auto number = [&]() -> std::optional<long> { return ParseNumber(value); };
  auto notNumber = [&] {
    return std::string(name) + ": \"" + std::string(value) + "\" is not a number";
  };
  switch (field->kind) {
    case Kind::Port:
    case Kind::Baud:
    case Kind::DataBits:
    case Kind::StopBits: {
      auto v = number();
      if (!v) return notNumber();
      if (auto bad = Range(*field, *v)) return bad;
      Put16(record, field->offset, static_cast<uint16_t>(*v));
      return std::nullopt;
    }
    case Kind::Parity: {
      if (value.size() != 1 || std::string_view("NOEMSnoems").find(value[0]) == std::string::npos) {
        return std::string(name) + ": \"" + std::string(value) +
               "\" is not a parity letter (N, O, E, M or S)";
      }
      record[field->offset] = static_cast<uint8_t>(std::toupper(value[0]));
      return std::nullopt;
    }
    case Kind::Byte:
    case Kind::Attr:
    case Kind::Wait: {
      auto v = number();
      if (!v) return notNumber();
      if (auto bad = Range(*field, *v)) return bad;
      record[field->offset] = static_cast<uint8_t>(*v);
      return std::nullopt;
    }
    case Kind::Switch: {
      if (value == "1" || EqualsIgnoreCase(value, "on") || EqualsIgnoreCase(value, "yes")) {
        record[field->offset] = 1;
      } else if (value == "0" || EqualsIgnoreCase(value, "off") || EqualsIgnoreCase(value, "no")) {
        record[field->offset] = 0;
      } else {
        return std::string(name) + ": \"" + std::string(value) + "\" is not on or off";
      }
      return std::nullopt;
    }
    case Kind::Text: {
      if (value.size() > 10) {
        return std::string(name) + ": \"" + std::string(value) + "\" is longer than 10 characters";
      }
      for (char c : value) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
          return std::string(name) + ": only printable characters are allowed";
        }
      }
      record[field->offset] = static_cast<uint8_t>(value.size());
      std::fill_n(record.begin() + static_cast<long>(field->offset) + 1, 10, uint8_t{0});
      std::copy(value.begin(), value.end(), record.begin() + static_cast<long>(field->offset) + 1);
      return std::nullopt;
    }
    case Kind::Hotkey: {
      HotkeyCode code = 0;
      if (auto v = number()) {
        if (*v < 0 || *v > 0xFFFF) return Range(*field, *v);
        code = static_cast<HotkeyCode>(*v);
      } else {
        code = ParseHotkey(value);
        // RingPick's own reading is lenient ("f11" is F1, "x5" is F5): the
        // file must hold the key that was asked for, or nothing.
        if (!EqualsIgnoreCase(HotkeyKeyName(value), KeyName(HotkeyScanCode(code)))) code = 0;
      }
      uint8_t scan = HotkeyScanCode(code);
      if (scan < 1 || scan > 88) {
        return std::string(name) + ": \"" + std::string(value) +
               "\" names no key RingPick can use: a letter, a digit or F1 to F10, after any of "
               "ctrl, alt, leftshift, rightshift (such as ctrl-alt-d, alt-f1, ctrl-f10)";
      }
      Put16(record, field->offset, code);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<std::string> DescribeRecord(const RecordBytes& r) {
  std::vector<std::string> lines;
  char hex[8];
  for (const Field& f : kFields) {
    std::string value;
    switch (f.kind) {
      case Kind::Port:
      case Kind::Baud:
      case Kind::DataBits:
      case Kind::StopBits:
        value = std::to_string(Get16(r, f.offset));
        break;
      case Kind::Parity:
        value = std::string(1, static_cast<char>(r[f.offset]));
        break;
      case Kind::Byte:
      case Kind::Wait:
      case Kind::Switch:
        value = std::to_string(r[f.offset]);
        break;
      case Kind::Attr:
        std::snprintf(hex, sizeof hex, "0x%02X", r[f.offset]);
        value = hex;
        break;
      case Kind::Text: {
        size_t n = std::min<size_t>(r[f.offset], 10);
        value.assign(reinterpret_cast<const char*>(r.data() + f.offset + 1), n);
        break;
      }
      case Kind::Hotkey: {
        uint16_t code = Get16(r, f.offset);
        std::snprintf(hex, sizeof hex, "0x%04X", code);
        value = std::string(hex) + " (" + HotkeyText(code) + ")";
        break;
      }
    }
    lines.push_back(std::string(f.name) + "=" + value);
  }
  return lines;
}

}  // namespace ringpick::cfg
