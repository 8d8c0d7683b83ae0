#include "console/default_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pc/dos/host_files.h"
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::console {

namespace {

namespace fs = std::filesystem;

// Sample lines; written with CR LF.
constexpr std::string_view kContacts[] = {
    "RingPick sample phone list",
    "==========================",
    "",
    "Press the hotkey (Ctrl+Alt+D) while this list is on the screen: RingPick",
    "offers every number it recognises, one after the other.",
    "",
    "Local numbers",
    "  Pizza Palace ................ 555-1234",
    "  Dr. Alvarez, dentist ........ 555-9876",
    "  Library desk ................ 555 4321",
    "",
    "Long distance",
    "  Atlanta office .............. 404-555-1234",
    "  Head office ................. (404)555-1234",
    "  Aunt Mary ................... 1-212-555-0187",
    "  Ski cabin ................... 1-555-0142",
    "",
    "Toll free",
    "  Airline reservations ........ 1-800-555-1234",
    "  Modem support line .......... 1 800 555 1234",
    "",
    "International",
    "  London office ............... 011 44 20 7946 0958",
    "",
    "Not dialable as written (RingPick passes these by)",
    "  Blank after the bracket ..... (404) 555-1234",
    "  Two blanks inside ........... 555  1234",
    "  No separator ................ 5551234",
    "  Order reference ............. 12 555-1234",
};

constexpr std::string_view kReadme[] = {
    "Welcome to the RingPick PC",
    "==========================",
    "",
    "This PC runs DOS with a Hayes modem on COM1. Things to try at the C:\\> prompt:",
    "",
    "  RINGPICK /AC404     Load the RingPick dialer; 404 is the area code it puts",
    "                      in front of seven-digit numbers.",
    "  TYPE CONTACTS.TXT   Show the sample phone list on the screen.",
    "  Ctrl+Alt+D          Pop RingPick up over whatever is on the screen and pick",
    "                      a number to dial; Esc leaves it.",
    "  VIEW CONTACTS.TXT   Look at the list full-screen (arrows, PgUp, PgDn, Esc);",
    "                      the hotkey works here too.",
    "  MEM                 See the memory each program takes, RingPick included.",
    "  RINGPICK /U         Remove RingPick from memory again.",
    "  HOOKTSR 16          Load a small resident program that hooks interrupt 16h;",
    "                      after it, RINGPICK /U is refused, as on a real PC.",
    "  GRAPH               A graphics screen: RingPick does not pop up over it.",
    "  CLICKS              Reports mouse clicks (start ringpick-pc with --mouse).",
    "  RINGPICK /?         The dialer's options.",
    "",
    "The prompt also knows DIR, TYPE, COPY, DEL, REN, ATTRIB, CD, MD, RD, SET,",
    "PATH, MODE 25|43|50, VER, VOL, DATE, TIME, CLS and EXIT (NAME /? says what",
    "each does), redirection (> >> <) and pipes (TYPE README.TXT | MORE), and",
    "batch files; C:\\AUTOEXEC.BAT runs at every start.",
    "",
    "To leave the simulated PC, press Ctrl+] and then q.",
};

std::string CrLfText(std::span<const std::string_view> lines) {
  std::string text;
  for (auto line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// What the start-up fill works on: the folder's descriptor and its entries
// by upper-case name.
struct Folder {
  HostFd fd;
  std::map<std::string, std::string> hostOfUpper;
  timespec stamp;
};

std::optional<std::string> FindEntry(const Folder& folder, const std::string& dosName) {
  auto it = folder.hostOfUpper.find(dosName);
  if (it == folder.hostOfUpper.end()) return std::nullopt;
  return it->second;
}

// The bytes of a regular file in the folder; a link is not followed.
std::optional<std::vector<uint8_t>> ReadAll(const Folder& folder, const std::string& name) {
  HostFd fd(OpenBeneath(folder.fd.Get(), name, O_RDONLY));
  if (!fd.Valid()) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  ssize_t n;
  while ((n = ::read(fd.Get(), buffer, sizeof buffer)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (n < 0) return std::nullopt;
  return bytes;
}

void WriteFile(const Folder& folder, const std::string& name, std::span<const uint8_t> bytes) {
  int error = ReplaceFileAt(folder.fd.Get(), name, bytes);
  // DIR shows the stamp; the host's moment of writing would differ each run.
  const timespec times[2] = {folder.stamp, folder.stamp};
  if (!error && ::utimensat(folder.fd.Get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
  }
  if (error) {
    throw std::runtime_error("cannot write " + name + " on drive C: (" +
                             std::generic_category().message(error) + ")");
  }
}

void PutProgram(const Folder& folder, const ProgramSpec& programSpec) {
  std::string name = programs::ProgramFileName(programSpec);
  std::vector<uint8_t> file = MakeProgramFile(programSpec);
  if (auto existing = FindEntry(folder, name)) {
    // Only an earlier build of the same program is replaced; anything else
    // of that name (a link included) is the user's.
    auto old = ReadAll(folder, *existing);
    if (!old || *old == file) return;
    auto header = ReadProgramHeader(*old);
    if (!header || header->name != programSpec.name) return;
    WriteFile(folder, *existing, file);
    return;
  }
  WriteFile(folder, name, file);
}

void PutSample(const Folder& folder, const std::string& name, const std::string& text) {
  if (FindEntry(folder, name)) return;
  WriteFile(folder, name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

void FillDriveWithPrograms(const fs::path& folder, const ProgramRegistry& registry,
                           fs::file_time_type stamp) {
  std::error_code ec;
  fs::create_directory(folder, ec);
  const auto sinceEpoch = std::chrono::file_clock::to_sys(stamp).time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  Folder f{
      HostFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      {},
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(
           std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count())}};
  if (!f.fd.Valid()) {
    throw std::runtime_error("drive folder " + folder.string() + " is not a folder");
  }
  if (DIR* d = ::fdopendir(::fcntl(f.fd.Get(), F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* e = ::readdir(d)) {
      f.hostOfUpper.emplace(programs::ToUpper(e->d_name), e->d_name);
    }
    ::closedir(d);
  }
  for (const auto& programSpec : registry.All()) PutProgram(f, programSpec);
  PutSample(f, "CONTACTS.TXT", CrLfText(kContacts));
  PutSample(f, "README.TXT", CrLfText(kReadme));
}

}  // namespace pc::console
