// ringpick-cfg: writes, edits and prints RINGPICK.CFG, the settings record
// that RingPick reads once when it is installed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cfgtool/config_editor.h"

namespace {

constexpr const char* kUsage =
    "usage: ringpick-cfg [--defaults] [--force] FILE [FIELD=VALUE ...]\n"
    "       ringpick-cfg --fields | --version\n"
    "\n"
    "Prints the settings in FILE (a RINGPICK.CFG). With FIELD=VALUE assignments,\n"
    "sets those fields and writes FILE back, starting from the defaults when FILE\n"
    "does not exist yet (or always, with --defaults). Numbers are decimal or 0x hex;\n"
    "hotkeys are written as on the RINGPICK command line (ctrl-f10, altd, ...);\n"
    "switches take on or off. Example:\n"
    "  ringpick-cfg RINGPICK.CFG port=2 baud=2400 areaCode=404 hotkey=ctrl-f10\n"
    "\n"
    "A RINGPICK.CFG is one 67-byte record; a file of another size is refused\n"
    "(it is likely some other file) unless --force is given: then its first 67\n"
    "bytes are read and changed and the rest is kept.\n"
    "\n"
    "RingPick reads the file once when it is installed, and its settings replace\n"
    "those of the command line (only a port digit such as /2 still counts).\n";

// Said once, when a file is made: a file beside RINGPICK.EXE silently
// outweighs the options a user has been typing.
constexpr const char* kReplacesCommandLine =
    "RingPick reads it once when it is installed and then takes every setting from\n"
    "it: /K, /AC, /PFA, /PFB, /PFC, /W and /NOHELP no longer count (a port digit\n"
    "such as /2 still does).\n";

struct CommandLine {
  bool fromDefaults = false;
  bool force = false;
  std::string path;
  std::vector<std::string> assignments;
};

// Options may stand anywhere before a `--`; the first other word is the file.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool optionsEnd = false;
  for (const auto& arg : args) {
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && arg == "--defaults") {
      line.fromDefaults = true;
    } else if (!optionsEnd && arg == "--force") {
      line.force = true;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "ringpick-cfg: unknown option " << arg << " (see --help)\n";
      return std::nullopt;
    } else if (line.path.empty()) {
      line.path = arg;
    } else {
      line.assignments.push_back(arg);
    }
  }
  if (line.path.empty()) {
    std::fputs(kUsage, stderr);
    return std::nullopt;
  }
  return line;
}

// Why a file of `size` bytes is not taken as a settings record, or nothing.
// An empty file is as a new one: nothing in it can be lost.
std::optional<std::string> SizeProblem(const CommandLine& line, size_t size, size_t record) {
  if (size == record || size == 0 || (line.force && (size > record || line.fromDefaults))) {
    return std::nullopt;
  }
  std::string text = line.path + " holds " + std::to_string(size) +
                     " bytes, not one settings record (" + std::to_string(record) +
                     " bytes), so it is likely not a RINGPICK.CFG; ";
  if (size > record) {
    return text + "--force reads and changes its first " + std::to_string(record) +
           " bytes and keeps the rest";
  }
  return text + "--force --defaults writes a fresh record over it";
}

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
    for (const auto& line : ringpick::cfg::FieldHelp()) std::cout << line << "\n";
    return 0;
  }
  const auto line = ParseCommandLine(args);
  if (!line) return 2;
  const std::string& path = line->path;

  ringpick::cfg::RecordBytes record = ringpick::cfg::DefaultRecord();
  std::vector<char> rest;  // with --force, bytes after the record are kept as they were
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  const bool exists = std::filesystem::exists(status);
  if (exists && !std::filesystem::is_regular_file(status)) {
    std::cerr << "ringpick-cfg: " << path << " is not a file\n";
    return 1;
  }
  bool empty = false;
  if (exists) {
    std::ifstream in{path, std::ios::binary};
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      std::cerr << "ringpick-cfg: cannot read " << path << "\n";
      return 1;
    }
    if (auto problem = SizeProblem(*line, bytes.size(), record.size())) {
      std::cerr << "ringpick-cfg: " << *problem << "\n";
      return 1;
    }
    empty = bytes.empty();
    if (!line->fromDefaults && !empty) std::memcpy(record.data(), bytes.data(), record.size());
    if (bytes.size() > record.size()) rest.assign(bytes.begin() + record.size(), bytes.end());
  }
  if ((!exists || empty) && line->assignments.empty() && !line->fromDefaults) {
    std::cerr << "ringpick-cfg: " << path << (exists ? ": empty file" : ": no such file") << "\n";
    return 1;
  }

  for (const auto& a : line->assignments) {
    if (auto error = ringpick::cfg::SetField(record, a)) {
      std::cerr << "ringpick-cfg: " << *error << "\n";
      return 2;
    }
  }
  if (!line->assignments.empty() || line->fromDefaults) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<long>(record.size()));
    out.write(rest.data(), static_cast<long>(rest.size()));
    if (!out) {
      std::cerr << "ringpick-cfg: cannot write " << path << "\n";
      return 1;
    }
    if (!exists || empty) {
      std::cerr << "ringpick-cfg: created " << path << ".\n" << kReplacesCommandLine;
    }
  }
  for (const auto& text : ringpick::cfg::DescribeRecord(record)) std::cout << text << "\n";
  return 0;
}
