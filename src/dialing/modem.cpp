#include "dialing/modem.h"

#include "dialing/entry_context.h"
#include "dialing/serial_driver.h"

namespace ringpick {

namespace {

constexpr char kCr = '\r';

DialState& State(pc::Runtime& rt) {
  return rt.memory().Ref<DialState>(DialStateAddress(rt));
}

bool SendCommand(pc::Runtime& rt, int port) {
  pc::ShortString<kCommandTextCapacity>& cmd = State(rt).commandText;
  return SendBlock(rt, port, cmd.View()) == static_cast<int16_t>(cmd.Size());
}

bool Command(pc::Runtime& rt, int port, std::string_view text) {
  State(rt).commandText = text;
  return SendCommand(rt, port);
}

bool IsReplyChar(uint8_t c) {
  return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsLineEnd(uint8_t c) {
  return c == 10 || c == 11 || c == 13;
}

}  // namespace

bool ModemVerboseResults(pc::Runtime& rt, int port) {
  return Command(rt, port, "ATV1\r");
}
bool ModemResultsOn(pc::Runtime& rt, int port) {
  return Command(rt, port, "ATQ0\r");
}
bool ModemToneDialing(pc::Runtime& rt, int port) {
  return Command(rt, port, "ATT\r");
}

bool ModemDial(pc::Runtime& rt, int port, std::string_view number) {
  if (number.empty()) return false;
  pc::ShortString<kCommandTextCapacity>& cmd = State(rt).commandText;
  cmd = "ATD";
  if (number.find(kCr) == std::string_view::npos) {
    cmd.Append(number.substr(0, kCommandTextCapacity - 4));
    cmd.Append(kCr);
  } else {
    cmd.Append(number);  // cut to the capacity
  }
  return SendCommand(rt, port);
}

int32_t PackDosClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                     uint8_t second) {
  uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  uint32_t time = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2) & 0xFFFF;
  return static_cast<int32_t>((date << 16) | time);
}

int32_t ClockNow(pc::Runtime& rt) {
  pc::Cpu& cpu = rt.cpu();
  pc::Regs keep = cpu.r;
  cpu.r.ax = 0x2A00;
  cpu.Int(0x21);
  uint16_t year = cpu.r.cx;
  uint8_t month = cpu.r.DH(), day = cpu.r.DL();
  cpu.r.ax = 0x2C00;
  cpu.Int(0x21);
  uint8_t hour = cpu.r.CH(), minute = cpu.r.CL(), second = cpu.r.DH();
  cpu.r = keep;
  return PackDosClock(year, month, day, hour, minute, second);
}

int32_t ClockLater(pc::Runtime& rt, uint16_t units) {
  return static_cast<int32_t>(static_cast<uint32_t>(ClockNow(rt)) + units);
}

bool ClockBefore(pc::Runtime& rt, int32_t value) {
  return ClockNow(rt) < value;
}

int16_t ReplyValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  // A value no reply can have (beyond 16 bits) is not a number either.
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > (negative ? 32768 : 32767)) return 0;
  }
  return static_cast<int16_t>(negative ? -value : value);
}

int16_t ReadModemResult(pc::Runtime& rt, int port) {
  pc::ShortString<2> reply;
  // The deadline is taken when the reader starts and again after each byte,
  // so a modem that is still talking is given its time.
  int32_t deadline = ClockLater(rt, 1);
  while (true) {
    uint8_t byte = 0;
    if (!GetReceivedByte(rt, port, byte)) {
      if (!ClockBefore(rt, deadline)) return -1;
      rt.cpu().IdlePoll();
      continue;
    }
    if (byte == kCr) break;
    reply.Append(static_cast<char>(byte));
    if (reply.Size() == 2) break;
    deadline = ClockLater(rt, 1);
  }
  return ReplyValue(reply.View());
}

ResultClass ClassifyResult(int16_t result) {
  switch (result) {
    case 0:
    case 1:
    case 5:
    case 9:
    case 10:
      return ResultClass::GoAhead;
    case 2:
      return ResultClass::Ringing;
    case 3:
      return ResultClass::NoCarrier;
    case 6:
      return ResultClass::NoDialTone;
    default:
      return ResultClass::NotResponding;
  }
}

WatchedLine WatchReplyByte(pc::String255& line, uint8_t byte) {
  if (IsReplyChar(byte)) {
    line.Append(static_cast<char>(byte));
    return WatchedLine::None;
  }
  if (!IsLineEnd(byte)) return WatchedLine::None;
  struct Known {
    std::string_view text;
    WatchedLine what;
  };
  static constexpr Known kKnown[] = {{"BUSY", WatchedLine::Busy},
                                     {"NO CARRIER", WatchedLine::Disconnected},
                                     {"NO DIALTONE", WatchedLine::NoDialTone},
                                     {"NO ANSWER", WatchedLine::CallFailed},
                                     {"ERROR", WatchedLine::CallFailed}};
  WatchedLine seen = WatchedLine::None;
  for (const Known& k : kKnown) {
    if (line == k.text) seen = k.what;
  }
  line.Clear();
  return seen;
}

void StartWatch(pc::Runtime& rt) {
  State(rt).replyLine.Clear();
}

WatchedLine TakeWatchedReplies(pc::Runtime& rt, int port) {
  // The bound only guards against a line that never stops talking: the ring
  // holds no more than that.
  DialState& dial = State(rt);
  for (int taken = 0; taken < kRingBytes; ++taken) {
    uint8_t byte = dial.receivedChar;
    bool got = GetReceivedByte(rt, port, byte);
    dial.receivedChar = byte;
    if (!got) break;
    WatchedLine seen = WatchReplyByte(dial.replyLine, byte);
    if (seen != WatchedLine::None) return seen;
  }
  return WatchedLine::None;
}

}  // namespace ringpick
