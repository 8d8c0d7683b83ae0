#include "pc/dos/dos_path.h"

#include <algorithm>
#include <cctype>

namespace pc {

namespace {

constexpr std::string_view kRefusedInNames = "\"+,/:;<=>[\\]|";

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ValidNameChar(char c, Wildcards wildcards) {
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || c == ' ' || c == '.') return false;
  if (c == '?' || c == '*') return wildcards == Wildcards::Allow;
  return kRefusedInNames.find(c) == std::string_view::npos;
}

}  // namespace

std::string DosPath::ToString() const {
  std::string s{static_cast<char>('A' + drive), ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

std::optional<std::string> NormalizeComponent(std::string_view part, Wildcards wildcards) {
  size_t dot = part.find('.');
  std::string_view base = part.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
  if (base.empty()) return std::nullopt;
  if (ext.find('.') != std::string_view::npos) return std::nullopt;
  std::string out;
  for (char c : base.substr(0, 8)) {
    if (!ValidNameChar(c, wildcards)) return std::nullopt;
    out += Upper(c);
  }
  // Characters past the eighth are dropped, but they must still be valid.
  for (char c : base.substr(std::min<size_t>(8, base.size()))) {
    if (!ValidNameChar(c, wildcards)) return std::nullopt;
  }
  if (!ext.empty()) {
    std::string e;
    for (char c : ext) {
      if (!ValidNameChar(c, wildcards)) return std::nullopt;
      if (e.size() < 3) e += Upper(c);
    }
    out += '.' + e;
  }
  return out;
}

std::optional<std::string> DosNameOfHostName(std::string_view hostName) {
  size_t dot = hostName.find('.');
  std::string_view base = hostName.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : hostName.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
  auto name = NormalizeComponent(hostName, Wildcards::Refuse);
  return name;
}

PathResult ResolveDosPath(std::string_view text, int currentDrive,
                          const std::vector<std::string>& currentDirectory, Wildcards wildcards) {
  PathResult result;
  result.path.drive = currentDrive;
  if (text.empty()) {
    result.error = DosError::PathNotFound;
    return result;
  }
  if (text.size() >= 2 && text[1] == ':') {
    char letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') {
      result.error = DosError::InvalidDrive;
      return result;
    }
    result.path.drive = letter - 'A';
    text.remove_prefix(2);
  }
  // The host separator never acts as one: it is refused outright.
  if (text.find('/') != std::string_view::npos || text.find(':') != std::string_view::npos) {
    result.error = DosError::PathNotFound;
    return result;
  }
  std::vector<std::string> parts;
  if (!text.empty() && text[0] == '\\') {
    text.remove_prefix(1);
  } else if (result.path.drive == currentDrive) {
    parts = currentDirectory;
  }
  result.path.endsWithSeparator = !text.empty() && text.back() == '\\';
  // Split on backslashes; empty pieces (doubled separators) are refused as DOS does.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (result.path.endsWithSeparator) pieces.pop_back();
  if (pieces.size() == 1 && pieces[0].empty()) pieces.clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view p = pieces[i];
    bool last = i + 1 == pieces.size() && !result.path.endsWithSeparator;
    if (p.empty()) {
      result.error = DosError::PathNotFound;
      return result;
    }
    if (p == ".") continue;
    if (p == "..") {
      if (parts.empty()) {
        result.error = DosError::PathNotFound;
        return result;
      }
      parts.pop_back();
      continue;
    }
    auto name = NormalizeComponent(p, last ? wildcards : Wildcards::Refuse);
    if (!name) {
      result.error = last ? DosError::FileNotFound : DosError::PathNotFound;
      return result;
    }
    parts.push_back(*name);
  }
  result.path.parts = std::move(parts);
  return result;
}

FcbName ToFcbName(std::string_view dosName) {
  FcbName out;
  out.fill(' ');
  size_t dot = dosName.find('.');
  std::string_view base = dosName.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
  auto fill = [&](std::string_view src, size_t at, size_t len) {
    for (size_t i = 0; i < len && i < src.size(); ++i) {
      if (src[i] == '*') {
        for (size_t j = i; j < len; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = static_cast<uint8_t>(src[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

std::string FromFcbName(const FcbName& name) {
  std::string base(name.begin(), name.begin() + 8);
  std::string ext(name.begin() + 8, name.end());
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

bool MatchesPattern(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}

ParsedFcbName ParseFcbName(std::string_view text, uint8_t options) {
  auto has = [options](ParseOption o) { return (options & static_cast<uint8_t>(o)) != 0; };
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // Where a name ends: control characters, blanks and DOS's delimiters.
  auto ends = [](char c) {
    return static_cast<unsigned char>(c) <= ' ' ||
           std::string_view(".\"/\\[]:|<>+=;,").find(c) != std::string_view::npos;
  };
  ParsedFcbName out;
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  if (has(ParseOption::SkipSeparators)) {
    while (i < text.size() &&
           (blank(text[i]) || std::string_view(":.;,=+").find(text[i]) != std::string_view::npos)) {
      ++i;
    }
  }
  if (i + 1 < text.size() && text[i + 1] == ':' &&
      std::isalpha(static_cast<unsigned char>(text[i]))) {
    out.drive = static_cast<uint8_t>(Upper(text[i]) - 'A' + 1);
    i += 2;
  }
  // One field: up to `N` characters kept, the rest of it skipped; '*'
  // fills what is left with '?'.
  auto field = [&]<size_t N>(std::array<uint8_t, N>& into) {
    into.fill(' ');
    size_t n = 0;
    bool star = false;
    size_t start = i;
    while (i < text.size() && !ends(text[i])) {
      char c = text[i++];
      if (star || n >= N) continue;
      if (c == '*') {
        for (; n < N; ++n) into[n] = '?';
        star = true;
        continue;
      }
      into[n++] = static_cast<uint8_t>(Upper(c));
    }
    return i > start;
  };
  std::array<uint8_t, 8> base;
  if (field(base)) out.base = base;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::array<uint8_t, 3> extension;
    field(extension);
    out.extension = extension;
  }
  out.consumed = i;
  return out;
}

std::vector<std::string> SplitDirectory(std::string_view text) {
  if (text.size() >= 2 && text[1] == ':') text.remove_prefix(2);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace pc
