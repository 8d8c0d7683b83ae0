#include "pc/lines/host_line_options.h"

#include <algorithm>
#include <charconv>

namespace pc {
namespace {

constexpr uint32_t kHostSpeeds[] = {50,    75,    110,    134,    150,    200,   300,
                                    600,   1200,  1800,   2400,   4800,   9600,  19200,
                                    38400, 57600, 115200, 230400, 460800, 921600};

// Hayes modems take about 40 characters in one command line.
constexpr size_t kMaxInitLength = 40;

std::optional<uint32_t> Number(std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Parity> ParseParity(std::string_view text) {
  if (text == "none") return Parity::None;
  if (text == "odd") return Parity::Odd;
  if (text == "even") return Parity::Even;
  if (text == "mark") return Parity::Mark;
  if (text == "space") return Parity::Space;
  return std::nullopt;
}

std::optional<FlowControl> ParseFlow(std::string_view text) {
  if (text == "none") return FlowControl::None;
  if (text == "rtscts") return FlowControl::RtsCts;
  if (text == "xonxoff") return FlowControl::XonXoff;
  return std::nullopt;
}

// An AT command of printable characters: it goes to the modem as it is.
bool GoodInit(std::string_view text) {
  if (text.size() < 2 || text.size() > kMaxInitLength) return false;
  if ((text[0] != 'A' && text[0] != 'a') || (text[1] != 'T' && text[1] != 't')) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// One "key=value" flag into `options`; an error text, empty when it was good.
std::string ParseFlag(std::string_view flag, HostLineOptions& options) {
  const size_t eq = flag.find('=');
  const std::string_view key = flag.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? "" : flag.substr(eq + 1);
  const std::string bad = "line flag '" + std::string(flag) + "'";
  if (eq == std::string_view::npos) {
    return "unknown " + bad +
           " (hangup=, speed=, parity=, data=, stop=, flow=, init= or dcd=, each with a value)";
  }
  if (key == "hangup") {
    options.hangUp = ParseHangUpMethod(value);
    if (!options.hangUp) return "unknown " + bad + " (hangup=dtr, hangup=escape or hangup=none)";
  } else if (key == "speed") {
    auto baud = Number(value);
    options.speed = baud ? HostSpeed(*baud) : std::nullopt;
    if (!options.speed) return bad + ": the host has no such speed (300 to 921600, such as 19200)";
  } else if (key == "parity") {
    options.parity = ParseParity(value);
    if (!options.parity) return bad + " wants none, odd, even, mark or space";
  } else if (key == "data") {
    auto bits = Number(value);
    if (!bits || *bits < 5 || *bits > 8) return bad + " wants 5, 6, 7 or 8 data bits";
    options.dataBits = static_cast<uint8_t>(*bits);
  } else if (key == "stop") {
    auto bits = Number(value);
    if (bits != 1u && bits != 2u) return bad + " wants 1 or 2 stop bits";
    options.stopBits = static_cast<uint8_t>(*bits);
  } else if (key == "flow") {
    auto flow = ParseFlow(value);
    if (!flow) return bad + " wants none, rtscts or xonxoff";
    options.flow = *flow;
  } else if (key == "init") {
    if (!GoodInit(value)) {
      return bad + " wants an AT command of up to " + std::to_string(kMaxInitLength) +
             " printable characters (such as init=ATZ)";
    }
    options.init = std::string(value);
  } else if (key == "dcd") {
    if (value != "follow" && value != "ignore") return bad + " wants follow or ignore";
    options.dcd = value == "follow" ? CarrierMode::Follow : CarrierMode::Ignore;
  } else {
    return "unknown " + bad +
           " (hangup=, speed=, parity=, data=, stop=, flow=, init= or dcd=, each with a value)";
  }
  return {};
}

}  // namespace

std::optional<HangUpMethod> ParseHangUpMethod(std::string_view text) {
  if (text == "dtr") return HangUpMethod::Dtr;
  if (text == "escape") return HangUpMethod::Escape;
  if (text == "none") return HangUpMethod::None;
  return std::nullopt;
}

std::string_view HangUpMethodName(HangUpMethod method) {
  switch (method) {
    case HangUpMethod::Dtr:
      return "dtr";
    case HangUpMethod::Escape:
      return "escape";
    case HangUpMethod::None:
      break;
  }
  return "none";
}

std::optional<uint32_t> HostSpeed(uint32_t baud) {
  if (std::find(std::begin(kHostSpeeds), std::end(kHostSpeeds), baud) == std::end(kHostSpeeds)) {
    return std::nullopt;
  }
  return baud;
}

std::optional<HostLineOptions> ParseHostLineFlags(std::string_view flags, std::string& error) {
  HostLineOptions options;
  while (!flags.empty()) {
    std::string_view flag = flags.substr(0, flags.find(','));
    flags.remove_prefix(std::min(flags.size(), flag.size() + 1));
    error = ParseFlag(flag, options);
    if (!error.empty()) return std::nullopt;
  }
  return options;
}

std::string PtyOptionsError(const HostLineOptions& options) {
  if (options.hangUp == HangUpMethod::Dtr) {
    return "a pty has no modem-control lines, so hangup=dtr could never hang up "
           "(use hangup=escape or hangup=none)";
  }
  if (options.flow == FlowControl::RtsCts) {
    return "a pty has no modem-control lines, so flow=rtscts cannot work "
           "(use flow=xonxoff or flow=none)";
  }
  return {};
}

LineFormat ForcedFormat(const LineFormat& asked, const HostLineOptions& options) {
  LineFormat f = asked;
  if (options.speed) f.baud = *options.speed;
  if (options.parity) f.parity = *options.parity;
  if (options.dataBits) f.dataBits = *options.dataBits;
  if (options.stopBits) f.stopBits = *options.stopBits;
  return f;
}

}  // namespace pc
