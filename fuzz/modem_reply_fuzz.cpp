// Bytes from the modem, read as the dialer reads them: the first reply after
// a dial (what ReadModemResult takes in: up to two bytes or up to a CR) as a
// number, held against a plain reading; and the watched reply lines, where
// only a whole line that is a watched reply is reported.
#include <charconv>
#include <string>

#include "dialing/modem.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;

namespace {

// Leading blanks, an optional sign, decimal digits and nothing else, with a
// value a reply can have; anything else is 0.
int16_t PlainValue(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  if (negative) value = -value;
  if (value < INT16_MIN || value > INT16_MAX) return 0;
  return static_cast<int16_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // ReadModemResult's framing of the first reply.
  std::string_view first = bytes.substr(0, std::min<size_t>(bytes.size(), 2));
  if (size_t cr = first.find('\r'); cr != std::string_view::npos) first = first.substr(0, cr);
  Check(ringpick::ReplyValue(first) == PlainValue(first));
  Check(ringpick::ReplyValue(bytes) == PlainValue(bytes));

  // Watched lines: a report only where a line end closes a line, and never
  // more text kept than a line holds.
  pc::String255 line;
  for (uint8_t b : bytes) {
    const std::string before(line.View());
    const ringpick::WatchedLine seen = ringpick::WatchReplyByte(line, b);
    const bool lineEnd = b == '\r' || b == '\n' || b == '\v';
    if (!lineEnd) Check(seen == ringpick::WatchedLine::None);
    if (lineEnd) Check(line.Empty());
    // Watched replies are words in capitals.
    if (seen != ringpick::WatchedLine::None) {
      Check(!before.empty() &&
            before.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ") == std::string::npos);
    }
  }
  return 0;
}
