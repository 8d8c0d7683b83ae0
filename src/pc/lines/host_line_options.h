// The flags of a host serial line on the command line, after the device:
// "/dev/ttyUSB0,speed=19200,flow=rtscts,init=ATZ". Each forces one thing
// whatever the program on the PC asks for, or says how the line behaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/lines/line.h"

namespace pc {

// How a DTR drop from the UART reaches the modem.
enum class HangUpMethod { Dtr, Escape, None };
enum class FlowControl { None, RtsCts, XonXoff };
// dcd=follow: the UART's carrier input follows the device's DCD; ignore: it
// stays on (a cable or modem that never raises DCD).
enum class CarrierMode { Follow, Ignore };

// "dtr", "escape" or "none".
std::optional<HangUpMethod> ParseHangUpMethod(std::string_view text);
std::string_view HangUpMethodName(HangUpMethod method);

struct HostLineOptions {
  // Unset: DTR where the device has modem-control lines, otherwise the escape.
  std::optional<HangUpMethod> hangUp;
  // Unset: what the UART is programmed with.
  std::optional<uint32_t> speed;
  std::optional<Parity> parity;
  std::optional<uint8_t> dataBits;
  std::optional<uint8_t> stopBits;
  FlowControl flow = FlowControl::None;
  // Sent once at open, followed by a carriage return; the modem must say OK.
  std::string init;
  CarrierMode dcd = CarrierMode::Follow;
  std::string lockDir = "/var/lock";
};

// The speeds the host's serial driver offers, lowest first.
std::optional<uint32_t> HostSpeed(uint32_t baud);

// The flags, comma-separated; nothing and `error` set for a flag it does not
// know or a value it cannot use.
std::optional<HostLineOptions> ParseHostLineFlags(std::string_view flags, std::string& error);

// A pseudo-terminal has no modem-control lines: what would need them is
// refused with the reason; "" when the options suit a pty.
std::string PtyOptionsError(const HostLineOptions& options);

// The UART's format with the forced settings put over it.
LineFormat ForcedFormat(const LineFormat& asked, const HostLineOptions& options);

}  // namespace pc
