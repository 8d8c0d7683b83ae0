// DOS path names: drive letter, backslash-separated directories, 8.3 names.
//
// A path is resolved to a drive and a list of upper-case 8.3 components
// before any host folder is touched, so "." and ".." are taken care of here
// and a path can never climb above its drive's root. Names longer than 8.3
// are cut as DOS cuts them; characters DOS refuses in names are refused, and
// so is the host's own separator "/".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

enum class DosError : uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  McbDestroyed = 7,
  InsufficientMemory = 8,
  InvalidBlock = 9,
  InvalidEnvironment = 10,
  InvalidFormat = 11,
  InvalidAccess = 12,
  InvalidData = 13,
  InvalidDrive = 15,
  RemoveCurrentDirectory = 16,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtect = 19,
  SharingViolation = 32,
  LockViolation = 33,
  FileExists = 80,
  FailOnInt24 = 83,
};

// An 8.3 name in the 11-byte form of a directory entry ("FILE    TXT").
using FcbName = std::array<uint8_t, 11>;

struct DosPath {
  int drive = 0;                   // 0 = A:
  std::vector<std::string> parts;  // every component, upper case, "NAME.EXT"
  bool endsWithSeparator = false;  // "C:\DIR\"
  // The last component (empty for a root or a trailing backslash).
  std::string Name() const { return parts.empty() ? std::string() : parts.back(); }
  std::vector<std::string> Directory() const {
    return parts.empty() ? parts : std::vector<std::string>(parts.begin(), parts.end() - 1);
  }
  // "C:\DIR\NAME.EXT".
  std::string ToString() const;
};

enum class Wildcards { Refuse, Allow };

struct PathResult {
  DosError error = DosError::None;
  DosPath path;
};

// Resolves `text` against the current drive and that drive's current
// directory (given as components). Wildcards are only allowed in the last
// component. A ".." above the root is PathNotFound.
PathResult ResolveDosPath(std::string_view text, int currentDrive,
                          const std::vector<std::string>& currentDirectory, Wildcards wildcards);

// One component cut to 8.3 and upper-cased ("readme.text" -> "README.TEX");
// nothing when it holds a character DOS refuses in names.
std::optional<std::string> NormalizeComponent(std::string_view part, Wildcards wildcards);

// Whether a host file name is a valid 8.3 name; gives its DOS spelling.
std::optional<std::string> DosNameOfHostName(std::string_view hostName);

FcbName ToFcbName(std::string_view dosName);  // '*' fills with '?'
std::string FromFcbName(const FcbName& name);
bool MatchesPattern(const FcbName& pattern, const FcbName& name);
bool HasWildcards(std::string_view name);

// What function 29h makes of a file name at the start of a command line's
// text, as DOS parses it into an FCB.
enum class ParseOption : uint8_t {
  SkipSeparators = 0x01,  // leading ":.;,=+" and blanks before the name
  KeepDrive = 0x02,       // a name without a drive leaves the FCB's drive
  KeepName = 0x04,        // no name leaves the FCB's name
  KeepExtension = 0x08,   // no extension leaves the FCB's extension
};
struct ParsedFcbName {
  size_t consumed = 0;           // characters taken, separators before the name included
  std::optional<uint8_t> drive;  // 1 = A:, when the text names one
  std::optional<std::array<uint8_t, 8>> base;
  std::optional<std::array<uint8_t, 3>> extension;
};
ParsedFcbName ParseFcbName(std::string_view text, uint8_t options);

// "C:\A\B" style current directory text to components and back.
std::vector<std::string> SplitDirectory(std::string_view text);

}  // namespace pc
