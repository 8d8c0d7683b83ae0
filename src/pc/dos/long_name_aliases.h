// Short aliases for host names that are no 8.3 names.
//
// A host file named "My long file.txt" shows on a drive as "MYLONG~1.TXT",
// the form DOS 7 gave long names: the first valid characters of the name
// upper-cased, a "~N" tail that makes it unique in its folder, and the
// first three characters of the last extension. Characters DOS refuses in
// names become '_', spaces and inner dots are dropped. A name that differs
// from another 8.3 name only in case gets an alias as well. Host names that
// start with a dot (the host's hidden files, the drive's own sidecars and
// temporaries) and names holding control characters get none and stay out
// of sight.
//
// An alias, once given, stays with its host name while the file exists,
// whatever else comes and goes in the folder; the table is kept in a sidecar
// at the drive's root so aliases survive restarts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class LongNameAliases {
 public:
  // The sidecar that keeps the aliases.
  static constexpr const char* kAliasFile = ".dos-aliases";

  // Whether a host name may be given an alias at all.
  static bool Aliasable(std::string_view hostName);
  // The alias of a name with tail number n ("MYLONG~1.TXT").
  static std::string Candidate(std::string_view hostName, unsigned n);

  // Gives every host name of `unnamed` (names of one folder that have no DOS
  // name yet) its alias and adds it to `dosToHost`, which holds the folder's
  // other DOS names. `present` is every host name in the folder: aliases of
  // names no longer there are let go.
  void Give(const std::string& dirKey, const std::vector<std::string>& unnamed,
            const std::vector<std::string>& present, std::map<std::string, std::string>& dosToHost);
  // The entry named `dosName` in `dirKey` has gone (deleted, renamed): its
  // alias goes, and so do those of the folders beneath it.
  void Drop(const std::string& dirKey, const std::string& dosName);

  // Whether the table changed since it was last loaded or saved.
  bool Changed() const { return changed_; }
  std::string Save();
  void Load(std::string_view text);

 private:
  // By folder key, then host name: the alias.
  std::map<std::string, std::map<std::string, std::string>> folders_;
  bool changed_ = false;
};

}  // namespace pc
