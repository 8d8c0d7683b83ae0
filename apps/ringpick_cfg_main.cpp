// ringpick-cfg: writes, edits and prints RINGPICK.CFG, the settings record
// that RingPick reads once when it is installed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cfgtool/config_editor.h"

namespace {

constexpr const char* kUsage =
    "usage: ringpick-cfg [--defaults] FILE [FIELD=VALUE ...]\n"
    "       ringpick-cfg --fields | --version\n"
    "\n"
    "Prints the settings in FILE (a RINGPICK.CFG). With FIELD=VALUE assignments,\n"
    "sets those fields and writes FILE back, starting from the defaults when FILE\n"
    "does not exist yet (or always, with --defaults). Numbers are decimal or 0x hex;\n"
    "hotkeys are written as on the RINGPICK command line (ctrl-f10, altd, ...);\n"
    "switches take on or off. Example:\n"
    "  ringpick-cfg RINGPICK.CFG port=2 baud=2400 areaCode=404 hotkey=ctrl-f10\n"
    "\n"
    "RingPick reads the file once when it is installed, and its settings replace\n"
    "those of the command line (only a port digit such as /2 still counts).\n";

// Said once, when a file is made: a file beside RINGPICK.EXE silently
// outweighs the options a user has been typing.
constexpr const char* kReplacesCommandLine =
    "RingPick reads it once when it is installed and then takes every setting from\n"
    "it: /K, /AC, /PFA, /PFB, /PFC, /W and /NOHELP no longer count (a port digit\n"
    "such as /2 still does).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::cout << ringpick::cfg::VersionText() << "\n";
    return 0;
  }
  if (args[0] == "--fields") {
    for (auto name : ringpick::cfg::FieldNames()) std::cout << name << "\n";
    return 0;
  }
  bool fromDefaults = false;
  if (args[0] == "--defaults") {
    fromDefaults = true;
    args.erase(args.begin());
  }
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string path = args[0];
  std::vector<std::string> assignments(args.begin() + 1, args.end());

  ringpick::cfg::RecordBytes record = ringpick::cfg::DefaultRecord();
  std::vector<char> rest;  // bytes after the record are kept as they were
  bool exists = false;
  if (std::ifstream in{path, std::ios::binary}) {
    exists = true;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!fromDefaults) {
      if (bytes.size() < record.size()) {
        std::cerr << "ringpick-cfg: " << path << " holds " << bytes.size()
                  << " bytes, fewer than one settings record (" << record.size()
                  << "); use --defaults to start afresh\n";
        return 1;
      }
      std::memcpy(record.data(), bytes.data(), record.size());
    }
    if (bytes.size() > record.size()) rest.assign(bytes.begin() + record.size(), bytes.end());
  }
  if (!exists && assignments.empty() && !fromDefaults) {
    std::cerr << "ringpick-cfg: " << path << ": no such file\n";
    return 1;
  }

  for (const auto& a : assignments) {
    if (auto error = ringpick::cfg::SetField(record, a)) {
      std::cerr << "ringpick-cfg: " << *error << "\n";
      return 2;
    }
  }
  if (!assignments.empty() || fromDefaults) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<long>(record.size()));
    out.write(rest.data(), static_cast<long>(rest.size()));
    if (!out) {
      std::cerr << "ringpick-cfg: cannot write " << path << "\n";
      return 1;
    }
    if (!exists) std::cerr << "ringpick-cfg: created " << path << ".\n" << kReplacesCommandLine;
  }
  for (const auto& line : ringpick::cfg::DescribeRecord(record)) std::cout << line << "\n";
  return 0;
}
