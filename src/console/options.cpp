#include "console/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "pc/lines/serial_ports.h"
#include "version.h"

namespace pc::console {
namespace {

constexpr uint32_t kMaxEmsKb = 32768;  // LIM EMS pages: 2048 of 16 KB
constexpr uint32_t kMaxXmsKb = 65535;  // XMS 2.0 reports sizes in 16-bit KB

std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
  uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Each Parse* returns an error text, empty when the value was good.
std::string ParseDrive(std::string_view value, FrontEndOptions& out) {
  auto parts = Split(value, ',');
  std::string_view head = parts[0];
  if (head.size() < 3 || head[1] != '=' || !std::isalpha(static_cast<unsigned char>(head[0]))) {
    return "--drive wants X=DIR[,ro][,size=KB], not '" + std::string(value) + "'";
  }
  DriveConfig drive;
  drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(head[0])));
  drive.folder = std::string(head.substr(2));
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "ro") {
      drive.writeProtected = true;
    } else if (parts[i].starts_with("size=")) {
      auto kb = ParseNumber(parts[i].substr(5), 2 * 1024 * 1024);
      if (!kb || *kb == 0) return "--drive size wants kilobytes (1 to 2097152)";
      drive.sizeKb = *kb;
    } else {
      return "--drive: unknown flag '" + std::string(parts[i]) + "' (ro or size=KB)";
    }
  }
  auto& drives = out.config.drives;
  if (std::any_of(drives.begin(), drives.end(),
                  [&](const DriveConfig& d) { return d.letter == drive.letter; })) {
    return std::string("drive ") + drive.letter + ": given twice";
  }
  if (drive.letter == 'C') out.driveCGiven = true;
  drives.push_back(std::move(drive));
  return {};
}

std::string ParseCom(std::string_view value, FrontEndOptions& out) {
  if (value.size() < 3 || value[1] != '=' || value[0] < '1' || value[0] > '4') {
    return "--com wants N=LINE with N from 1 to 4, not '" + std::string(value) + "'";
  }
  std::string_view line = value.substr(2);
  std::string_view head = line.substr(0, line.find(','));
  const bool host = head == "pty" || (head.starts_with("/") && head.size() > 1);
  const bool known =
      line == "none" || line == "modem" || (line.starts_with("modem,") && line.size() > 6) || host;
  if (!known) {
    return "--com line '" + std::string(line) +
           "' is none of: modem, modem,FILE, pty, none, /dev/DEVICE";
  }
  if (host && head.size() < line.size()) {
    std::string error;
    auto flags = ParseHostLineFlags(line.substr(head.size() + 1), error);
    if (!flags) return "--com: " + error;
    if (head == "pty") error = PtyOptionsError(*flags);
    if (!error.empty()) return "--com: " + error;
  }
  out.config.com[value[0] - '1'] = std::string(line);
  return {};
}

std::string ParseDos(std::string_view value, FrontEndOptions& out) {
  auto dot = value.find('.');
  if (dot == std::string_view::npos || value.size() - dot - 1 != 2) {
    return "--dos wants a version X.YY (such as 6.22), not '" + std::string(value) + "'";
  }
  auto major = ParseNumber(value.substr(0, dot), 99);
  auto minor = ParseNumber(value.substr(dot + 1), 99);
  if (!major || !minor || *major < 2) {
    return "--dos wants a version X.YY from 2.00 (such as 6.22), not '" + std::string(value) + "'";
  }
  out.config.dosMajor = static_cast<uint8_t>(*major);
  out.config.dosMinor = static_cast<uint8_t>(*minor);
  return {};
}

std::string ParseClock(std::string_view value, FrontEndOptions& out) {
  auto parts = Split(value, ':');
  const uint32_t limits[] = {23, 59, 59};
  uint32_t seconds = 0;
  bool good = parts.size() == 3;
  for (size_t i = 0; good && i < 3; ++i) {
    auto n = parts[i].size() == 2 ? ParseNumber(parts[i], limits[i]) : std::nullopt;
    good = n.has_value();
    if (good) seconds = seconds * 60 + *n;
  }
  if (!good) return "--clock wants HH:MM:SS (such as 09:30:00), not '" + std::string(value) + "'";
  out.config.clockStartSeconds = seconds;
  out.clockGiven = true;
  return {};
}

bool IsLeapYear(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// DOS dates run from 1980; the CMOS clock keeps two BCD century digits.
std::string ParseDate(std::string_view value, FrontEndOptions& out) {
  auto parts = Split(value, '-');
  std::optional<uint32_t> year, month, day;
  if (parts.size() == 3 && parts[0].size() == 4 && parts[1].size() == 2 && parts[2].size() == 2) {
    year = ParseNumber(parts[0], 2099);
    month = ParseNumber(parts[1], 12);
    day = ParseNumber(parts[2], 31);
  }
  if (!year || !month || !day || *year < 1980 || *month < 1 || *day < 1 ||
      *day > DaysInMonth(*year, *month)) {
    return "--date wants YYYY-MM-DD from 1980-01-01 to 2099-12-31 (such as 1994-06-01), not '" +
           std::string(value) + "'";
  }
  out.config.year = static_cast<uint16_t>(*year);
  out.config.month = static_cast<uint8_t>(*month);
  out.config.day = static_cast<uint8_t>(*day);
  out.dateGiven = true;
  return {};
}

std::string ParseNetShell(std::string_view value, FrontEndOptions& out) {
  if (value.empty()) {
    out.config.netShell = NetShell::LoggedIn;
    return {};
  }
  constexpr std::string_view kLater = "login-later=";
  auto seconds =
      value.starts_with(kLater) ? ParseNumber(value.substr(kLater.size()), 86400) : std::nullopt;
  if (!seconds) return "--netshell takes login-later=SECONDS, not '" + std::string(value) + "'";
  out.config.netShell = NetShell::LoginLater;
  out.config.netLoginAfterUs = Micros{*seconds} * kMicrosPerSecond;
  return {};
}

}  // namespace

ParsedOptions ParseOptions(std::span<const std::string_view> args) {
  ParsedOptions result;
  FrontEndOptions& out = result.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inlineValue;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // The option's value: after '=' or the next argument.
    auto value = [&]() -> std::optional<std::string_view> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto flag = [&]() -> std::string {
      return inlineValue ? std::string(arg) + " takes no value" : std::string();
    };
    std::string error;
    if (arg == "--help" || arg == "-h") {
      error = flag();
      out.help = true;
    } else if (arg == "--version") {
      error = flag();
      out.version = true;
    } else if (arg == "--mono") {
      error = flag();
      out.config.mono = true;
    } else if (arg == "--mouse") {
      error = flag();
      out.config.mouse = true;
    } else if (arg == "--netshell") {
      // The value is optional: only a following login-later=... belongs to it.
      if (!inlineValue && i + 1 < args.size() && args[i + 1].starts_with("login-later=")) {
        inlineValue = args[++i];
      }
      error = ParseNetShell(inlineValue.value_or(""), out);
    } else if (arg == "--drive" || arg == "--com" || arg == "--ems" || arg == "--xms" ||
               arg == "--dos" || arg == "--rows" || arg == "--clock" || arg == "--date" ||
               arg == "--log" || arg == "--script" || arg == "--pace" || arg == "--web" ||
               arg == "--sound" || arg == "--lpt1") {
      auto v = value();
      if (!v) {
        error = std::string(arg) + " needs a value";
      } else if (arg == "--drive") {
        error = ParseDrive(*v, out);
      } else if (arg == "--com") {
        error = ParseCom(*v, out);
      } else if (arg == "--ems" || arg == "--xms") {
        const bool ems = arg == "--ems";
        auto kb = ParseNumber(*v, ems ? kMaxEmsKb : kMaxXmsKb);
        if (!kb) {
          error = std::string(arg) + " wants kilobytes from 0 to " +
                  std::to_string(ems ? kMaxEmsKb : kMaxXmsKb) + ", not '" + std::string(*v) + "'";
        } else {
          (ems ? out.config.emsKb : out.config.xmsKb) = *kb;
        }
      } else if (arg == "--dos") {
        error = ParseDos(*v, out);
      } else if (arg == "--rows") {
        auto rows = ParseNumber(*v, 50);
        if (rows != 25u && rows != 43u && rows != 50u) {
          error = "--rows wants 25, 43 or 50, not '" + std::string(*v) + "'";
        } else {
          out.config.rows = static_cast<int>(*rows);
        }
      } else if (arg == "--clock") {
        error = ParseClock(*v, out);
      } else if (arg == "--date") {
        error = ParseDate(*v, out);
      } else if (arg == "--pace") {
        if (*v != "on" && *v != "off") {
          error = "--pace wants on or off, not '" + std::string(*v) + "'";
        }
        out.pace = *v == "on";
      } else if (arg == "--sound") {
        if (*v != "on" && *v != "off") {
          error = "--sound wants on or off, not '" + std::string(*v) + "'";
        }
        out.sound = *v == "on";
      } else if (arg == "--lpt1") {
        if (v->empty()) error = "--lpt1 needs a file name";
        out.config.printerFile = std::string(*v);
      } else if (arg == "--log") {
        if (v->empty()) error = "--log needs a file name";
        out.logPath = std::string(*v);
      } else if (arg == "--web") {
        if (v->empty()) error = "--web needs [ADDR:]PORT";
        out.web = std::string(*v);
      } else {
        if (v->empty()) error = "--script needs a file name or -";
        out.scriptPath = std::string(*v);
      }
    } else if (arg.starts_with("-")) {
      error = "unknown option " + std::string(arg);
    } else {
      error = "unexpected argument '" + std::string(arg) + "'";
    }
    if (!error.empty()) {
      result.error = std::move(error);
      return result;
    }
  }
  return result;
}

std::string_view UsageText() {
  return R"(usage: ringpick-pc [OPTION...]

Runs the simulated PC in this terminal, in a browser with --web, or headless
with --script.

  --drive X=DIR[,ro][,size=KB]  drive X: is the host folder DIR (repeatable);
                                ro: write-protected; size: its capacity in KB.
                                Without --drive C=..., C: is
                                $XDG_DATA_HOME/ringpick-pc/C (~/.local/share/...),
                                and with --script a fresh temporary folder
  --com N=LINE      what COMN (1-4) is wired to: modem, modem,FILE (the phone
                    network table), pty, none, or a host serial device /dev/...
                    (default: COM1 modem, the others none)
  --com N=pty,hangup=dtr|escape|none
  --com N=DEVICE,hangup=dtr|escape|none
                    how a DTR drop reaches the modem on a host line: dtr drops
                    the device's DTR; escape sends +++ with a guard time either
                    side, then ATH; none sends nothing. Default: dtr for a
                    device with modem-control lines, escape for a pty or a
                    device without them (dtr is refused there)
  --com N=DEVICE,speed=BAUD,parity=P,data=5-8,stop=1|2,flow=F,init=AT...,dcd=D
                    force the port's speed and format; flow: none, rtscts or
                    xonxoff; init: a command sent once at open, answered OK;
                    dcd: follow (the device's DCD) or ignore (always on)
  --ems KB          expanded memory (0 = no EMS driver; default 1024)
  --xms KB          extended memory (0 = no XMS driver; default 4096)
  --dos X.YY        the DOS version programs see (default 6.22)
  --rows 25|43|50   text rows (default 25)
  --mono            a monochrome adapter instead of colour
  --clock HH:MM:SS  the time of day at power-on
  --date YYYY-MM-DD the date at power-on (default for both: the host's local
                    date and time in the terminal; 1994-06-01 09:00:00 with
                    --script, so every run gives the same result)
  --mouse           load a mouse driver
  --lpt1 FILE       a printer on LPT1 whose output is appended to the host
                    FILE (default: no printer attached)
  --netshell [login-later=SECONDS]
                    a network shell, logged in (or logging in after SECONDS)
  --log FILE        write the event log to FILE
  --script FILE|-   run headless from a script (- for standard input)
  --pace on|off     headless: keep virtual time to the wall clock, as a real
                    modem on a host line needs (default: on when a COM port is
                    wired to a pty or a device, otherwise as fast as possible);
                    the terminal always keeps to the wall clock
  --sound on|off    the speaker's beeps ring the terminal's bell (default on;
                    a burst rings a few times, then about once a second)
  --web [ADDR:]PORT serve the PC to a browser at http://ADDR:PORT/ (default
                    address 127.0.0.1; any other needs the printed token)
  --help            this text
  --version         the version

In the terminal, press Ctrl+] and then q to leave.
Exit codes with --script: 0 every check held, 1 a check failed, 2 a bad
script or command line, 3 a machine fault.
)";
}

std::string VersionText() {
  return "ringpick-pc " + std::string(ringpick::kVersion);
}

void ChooseStartTime(FrontEndOptions& options, const std::tm& hostLocal) {
  if (options.scriptPath) return;
  MachineConfig& c = options.config;
  if (!options.clockGiven) {
    c.clockStartSeconds = static_cast<uint32_t>((hostLocal.tm_hour * 60 + hostLocal.tm_min) * 60 +
                                                std::min(hostLocal.tm_sec, 59));
  }
  if (!options.dateGiven) {
    // The PC's clock cannot show a year outside its range; such a host keeps
    // the fixed date.
    const int year = hostLocal.tm_year + 1900;
    if (year >= 1980 && year <= 2099) {
      c.year = static_cast<uint16_t>(year);
      c.month = static_cast<uint8_t>(hostLocal.tm_mon + 1);
      c.day = static_cast<uint8_t>(hostLocal.tm_mday);
    }
  }
}

}  // namespace pc::console
