/*
 * Turns host names that DOS cannot spell into "~N" aliases and remembers them per folder. When a
 * folder is read, Give prunes aliases of vanished files, puts the surviving ones back into the
 * folder's DOS-to-host map, then numbers the newcomers through Candidate. Drop forgets an entry
 * and the folders below it. Save and Load move the table to and from tab-separated text, and a
 * changed flag, cleared by both, tells the caller when a save is due.
 */
#include "pc/dos/long_name_aliases.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "pc/dos/dos_path.h"

namespace pc {

namespace {

constexpr std::string_view kRefusedInNames = "\"+,/:;<=>[\\]|*?";

// The name's characters as DOS may hold them: one '_' for each character it
// refuses (a multi-byte UTF-8 character counts once), spaces and dots gone.
std::string DosCharacters(std::string_view part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    auto u = static_cast<unsigned char>(part[i]);
    // The continuation bytes (10xxxxxx) are skipped, so a two-byte "é" yields a single '_'.
    if (u >= 0x80) {
      while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
      out += '_';
    } else if (part[i] == ' ' || part[i] == '.') {
      continue;
    } else if (kRefusedInNames.find(part[i]) != std::string_view::npos) {
      out += '_';
    } else {
      out += (part[i] >= 'a' && part[i] <= 'z') ? static_cast<char>(part[i] - 'a' + 'A') : part[i];
    }
  }
  return out;
}

}  // namespace

// Refusing control characters also keeps tabs and newlines, the separators of the saved table, out
// of its host names.
bool LongNameAliases::Aliasable(std::string_view hostName) {
  if (hostName.empty() || hostName[0] == '.') return false;
  return std::none_of(hostName.begin(), hostName.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string LongNameAliases::Candidate(std::string_view hostName, unsigned n) {
  size_t dot = hostName.rfind('.');
  std::string base = DosCharacters(hostName.substr(0, dot));
  std::string ext =
      dot == std::string_view::npos ? std::string() : DosCharacters(hostName.substr(dot + 1));
  // A name of spaces before the extension, such as "  .txt", leaves nothing here and becomes
  // "_~1.TXT".
  if (base.empty()) base = "_";
  std::string tail = "~" + std::to_string(n);
  // The tail eats into the eight characters: "~1" leaves six of the base, "~10" five. Counting the
  // tail as at most 7 keeps one base character and stops the subtraction wrapping.
  base = base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
  ext = ext.substr(0, 3);
  return ext.empty() ? base : base + "." + ext;
}

void LongNameAliases::Give(const std::string& dirKey, const std::vector<std::string>& unnamed,
                           const std::vector<std::string>& present,
                           std::map<std::string, std::string>& dosToHost) {
  auto& kept = folders_[dirKey];
  std::set<std::string> there(present.begin(), present.end());
  for (auto it = kept.begin(); it != kept.end();) {
    if (there.count(it->first)) {
      ++it;
    } else {
      it = kept.erase(it);
      changed_ = true;
    }
  }
  std::set<std::string> wanted;
  for (const auto& host : unnamed) {
    if (Aliasable(host)) wanted.insert(host);
  }
  // Kept aliases first, so a newcomer never takes an alias already given: a
  // host file made later under that very name gets an alias of its own.
  for (const auto& [host, alias] : kept) {
    if (!wanted.count(host)) continue;
    auto held = dosToHost.find(alias);
    if (held != dosToHost.end()) {
      // The file displaced from its own 8.3 name joins the wanted set, so the next loop finds it
      // an alias.
      wanted.insert(held->second);
      held->second = host;
    } else {
      dosToHost.emplace(alias, host);
    }
  }
  // The set is sorted, so numbering does not depend on the order the folder was read in.
  for (const auto& host : wanted) {
    auto it = kept.find(host);
    if (it != kept.end() && dosToHost.count(it->second) && dosToHost[it->second] == host) continue;
    for (unsigned n = 1; n < 1000000; ++n) {
      std::string alias = Candidate(host, n);
      // The emplace fails when the alias is taken, which moves on to the next number: "Report
      // 2020.txt" gets REPORT~1.TXT, then "Report 2021.txt" REPORT~2.TXT.
      if (dosToHost.emplace(alias, host).second) {
        kept[host] = alias;
        changed_ = true;
        break;
      }
    }
  }
  if (kept.empty()) folders_.erase(dirKey);
}

void LongNameAliases::Drop(const std::string& dirKey, const std::string& dosName) {
  if (auto folder = folders_.find(dirKey); folder != folders_.end()) {
    auto& kept = folder->second;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->second == dosName) {
        kept.erase(it);
        changed_ = true;
        break;
      }
    }
  }
  // The closing backslash keeps siblings apart: dropping DOCS matches "DOCS\" and "DOCS\OLD\" but
  // not "DOCS2\".
  std::string beneath = dirKey + dosName + "\\";
  for (auto it = folders_.lower_bound(beneath);
       it != folders_.end() && it->first.compare(0, beneath.size(), beneath) == 0;) {
    it = folders_.erase(it);
    changed_ = true;
  }
}

std::string LongNameAliases::Save() {
  std::string text;
  for (const auto& [dirKey, kept] : folders_) {
    for (const auto& [host, alias] : kept) text += dirKey + '\t' + alias + '\t' + host + '\n';
  }
  changed_ = false;
  return text;
}

void LongNameAliases::Load(std::string_view text) {
  folders_.clear();
  changed_ = false;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    std::string host = line.substr(b + 1);
    std::string alias = line.substr(a + 1, b - a - 1);
    // Skips lines whose alias is not a DOS name in its exact spelling.
    if (!Aliasable(host) || DosNameOfHostName(alias) != alias) continue;
    folders_[line.substr(0, a)][host] = alias;
  }
}

}  // namespace pc
