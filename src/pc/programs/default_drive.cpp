#include "pc/programs/default_drive.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc {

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
    "  RINGPICK /?         The dialer's options.",
    "",
    "The prompt also knows DIR, TYPE, COPY, DEL, REN, ATTRIB, CD, MD, RD, SET,",
    "PATH, MODE 25|43|50, VER, CLS and EXIT.",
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

// The folder's entry for a DOS name, matched without regard to case.
std::optional<fs::path> FindEntry(const fs::path& folder, const std::string& dosName) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (programs::ToUpper(entry.path().filename().string()) == dosName) return entry.path();
  }
  return std::nullopt;
}

std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes beside the target and renames, so that a failed write never leaves
// half a file under the real name.
void WriteFile(const fs::path& target, std::span<const uint8_t> bytes) {
  fs::path temp = target;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw std::runtime_error("cannot write " + target.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
  }
}

void PutProgram(const fs::path& folder, const ProgramSpec& programSpec) {
  std::string name = programs::ProgramFileName(programSpec);
  std::vector<uint8_t> file = MakeProgramFile(programSpec);
  std::optional<fs::path> existing = FindEntry(folder, name);
  if (existing) {
    std::vector<uint8_t> old = ReadAll(*existing);
    if (old == file) return;
    auto header = ReadProgramHeader(old);
    // Only an earlier build of the same program is replaced.
    if (!header || header->name != programSpec.name) return;
    WriteFile(*existing, file);
    return;
  }
  WriteFile(folder / name, file);
}

void PutSample(const fs::path& folder, const std::string& name, const std::string& text) {
  if (FindEntry(folder, name)) return;
  WriteFile(folder / name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

void FillDriveWithPrograms(const fs::path& folder, const ProgramRegistry& registry) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder)) {
    throw std::runtime_error("drive folder " + folder.string() + " is not a folder");
  }
  for (const auto& programSpec : registry.All()) PutProgram(folder, programSpec);
  PutSample(folder, "CONTACTS.TXT", CrLfText(kContacts));
  PutSample(folder, "README.TXT", CrLfText(kReadme));
}

}  // namespace pc
