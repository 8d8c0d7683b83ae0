#include "dialing/configuration.h"

#include <array>
#include <cstring>

#include "base/program_ref.h"
#include "base/settings.h"

namespace ringpick {

namespace {

constexpr uint16_t kSearchAttributes = 0x07;  // read-only, hidden, system
constexpr uint8_t kDirectoryOrLabel = 0x18;
constexpr uint16_t kDtaAttribute = 0x15;
constexpr uint8_t kReadWrite = 2;

DialState& State(pc::Runtime& rt) {
  return rt.memory().Ref<DialState>(DialStateAddress(rt));
}

pc::String255 Join(std::string_view dir, std::string_view name) {
  pc::String255 p = AddBackslash(dir);
  p.Append(name);
  return p;
}

// A text field whose length byte claims more than its ten characters.
void CutOverlongText(pc::ShortString<10>& field) {
  if (field.length > 10) field.length = 10;
}

}  // namespace

void InitConfiguration(pc::Runtime& rt) {
  ProgramDataOf(rt).settings.defaultsSet = 0;
}

pc::String255 AddBackslash(std::string_view path) {
  pc::String255 p(path);
  if (p.Empty() || p[p.Size() - 1] == ':' || p[p.Size() - 1] == '\\') return p;
  p.Append('\\');
  return p;
}

pc::String255 DirectoryOf(std::string_view path) {
  size_t at = path.find_last_of(":\\");
  if (at == std::string_view::npos) return {};
  if (at == 0) return path.substr(0, 1);
  if (path[at] == '\\' && path[at - 1] == ':') return path.substr(0, at + 1);
  if (path[at] == '\\') return path.substr(0, at);
  return path.substr(0, at + 1);
}

bool FileExists(pc::Runtime& rt, std::string_view path) {
  if (path.empty()) return false;
  pc::DosResult r = rt.FindFirst(path, kSearchAttributes);
  if (!r.Ok()) return false;
  uint8_t attr = rt.memory().Read8(rt.GetDta().Plus(kDtaAttribute));
  return (attr & kDirectoryOrLabel) == 0;
}

bool FindFile(pc::Runtime& rt, std::string_view name, pc::String255& path) {
  if (name.empty()) return false;
  auto found = [&](const pc::String255& candidate) {
    if (!FileExists(rt, candidate)) return false;
    path = candidate;
    return true;
  };
  if (found(pc::String255(name))) return true;
  if (rt.DosMajor() >= 3) {
    std::string own = rt.ParamStr(0);
    if (found(Join(DirectoryOf(own), name))) return true;
  }
  std::string pathVar = rt.GetEnv("PATH");
  size_t start = 0;
  while (start <= pathVar.size()) {
    size_t end = pathVar.find(';', start);
    if (end == std::string::npos) end = pathVar.size();
    std::string_view element = std::string_view(pathVar).substr(start, end - start);
    if (!element.empty() && found(Join(element, name))) return true;
    start = end + 1;
  }
  path = name;
  return false;
}

void LoadConfiguration(pc::Runtime& rt) {
  DialState& s = State(rt);
  s.configPath = kConfigFileName;
  pc::String255 program;
  if (FindFile(rt, kProgramFileName, program)) {
    s.configPath = Join(DirectoryOf(program), kConfigFileName);
  }
  pc::String255 configPath = s.configPath;
  if (!FileExists(rt, configPath)) return;

  DialerSettings& settings = ProgramDataOf(rt).settings;
  // The record is read straight into the settings; a read that fails part
  // way puts back what was there, so no half record is left behind.
  std::array<uint8_t, sizeof(SettingsRecord)> before;
  std::memcpy(before.data(), &settings.Stored(), before.size());
  uint16_t storedOffset =
      static_cast<uint16_t>(reinterpret_cast<const uint8_t*>(&settings.Stored()) -
                            reinterpret_cast<const uint8_t*>(&ProgramDataOf(rt)));
  pc::FarPtr target = rt.DataAt(pc::Runtime::ProgramDataOffset()).Plus(storedOffset);

  bool ok = false;
  pc::DosResult open = rt.Open(configPath, kReadWrite);
  if (open.Ok()) {
    uint16_t handle = open.ax;
    pc::DosResult read = rt.Read(handle, target, kConfigRecordBytes);
    bool readOk = read.Ok() && read.ax == kConfigRecordBytes;
    bool closeOk = rt.Close(handle).Ok();
    ok = readOk && closeOk;
  }
  DialerSettings& after = ProgramDataOf(rt).settings;
  if (!ok) {
    std::memcpy(&after.Stored(), before.data(), before.size());
    SetDefaultSettings(after);
    return;
  }
  CutOverlongText(after.areaCode);
  CutOverlongText(after.prefixA);
  CutOverlongText(after.prefixB);
  CutOverlongText(after.prefixC);
}

void ApplyStoredSettings(pc::Runtime& rt) {
  DialerSettings& s = ProgramDataOf(rt).settings;
  if (s.portOverride != 0) s.port = s.portOverride;
  s.waitPeriod = s.waitSeconds;
  s.showHelp = s.helpPromptsOn != 0 ? 1 : 0;
  s.quiet = s.audioSignalsOn == 0 ? 1 : 0;
}

}  // namespace ringpick
