#include "pc/lines/hayes_modem.h"

#include <cctype>
#include <cstdio>

namespace pc {

namespace {

const char* ResultText(HayesModem::Result r) {
  switch (r) {
    case HayesModem::Result::Ok:
      return "OK";
    case HayesModem::Result::Connect:
      return "CONNECT";
    case HayesModem::Result::Ring:
      return "RING";
    case HayesModem::Result::NoCarrier:
      return "NO CARRIER";
    case HayesModem::Result::Error:
      return "ERROR";
    case HayesModem::Result::NoDialTone:
      return "NO DIALTONE";
    case HayesModem::Result::Busy:
      return "BUSY";
    case HayesModem::Result::NoAnswer:
      return "NO ANSWER";
  }
  return "ERROR";
}

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The number that follows a command letter; none counts as 0.
int Number(const std::string& s, size_t& i) {
  int n = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    n = n * 10 + (s[i] - '0');
    if (n > 9999) n = 9999;
    ++i;
  }
  return n;
}

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBackspace = 8;

}  // namespace

HayesModem::HayesModem(std::string name, Scheduler& scheduler, EventLog& log, PhoneNetwork network)
    : name_(std::move(name)), scheduler_(scheduler), log_(log), network_(std::move(network)) {
  ResetProfile();
}

HayesModem::~HayesModem() {
  Cancel();
}

void HayesModem::Cancel() {
  scheduler_.Cancel(resultEvent_);
  scheduler_.Cancel(answerEvent_);
  resultEvent_ = answerEvent_ = 0;
}

void HayesModem::ResetProfile() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  pulse_ = false;
  sreg_.fill(0);
  sreg_[2] = '+';
  sreg_[3] = kCr;
  sreg_[4] = kLf;
  sreg_[5] = kBackspace;
  sreg_[6] = 2;   // seconds to wait for the dial tone
  sreg_[7] = 50;  // seconds to wait for the carrier
  sreg_[8] = 2;   // seconds a comma pauses
  sreg_[9] = 6;
  sreg_[10] = 14;
  sreg_[11] = 95;  // tone duration and spacing, ms
  sreg_[12] = 50;
}

void HayesModem::Attach(LinePort& port) {
  // Also the power-on of the modem: whatever was in progress is gone.
  Cancel();
  port_ = &port;
  ResetProfile();
  state_ = State::Command;
  line_.clear();
  offHook_ = false;
  port_->SetModemInputs(ModemInputs{true, true, false, false});
}

void HayesModem::SendText(const std::string& text) {
  if (!port_) return;
  for (char c : text) port_->LineReceive(static_cast<uint8_t>(c));
}

void HayesModem::SendResult(Result r) {
  if (quiet_) return;
  if (verbose_) {
    SendText(std::string("\r\n") + ResultText(r) + "\r\n");
  } else {
    SendText(std::to_string(static_cast<int>(r)) + "\r");
  }
}

void HayesModem::SendInfo(const std::string& text) {
  if (verbose_) {
    SendText("\r\n" + text + "\r\n");
  } else {
    SendText(text + "\r\n");
  }
}

void HayesModem::GoOffHook() {
  if (offHook_) return;
  offHook_ = true;
  log_.Log(name_ + " modem offhook");
}

void HayesModem::GoOnHook() {
  if (!offHook_) return;
  offHook_ = false;
  log_.Log(name_ + " modem onhook");
}

void HayesModem::SetControl(bool dtr, bool) {
  bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (!dropped) return;
  Cancel();
  GoOnHook();
  state_ = State::Command;
  line_.clear();
}

void HayesModem::EndCall(Result r) {
  Cancel();
  GoOnHook();
  state_ = State::Command;
  SendResult(r);
}

void HayesModem::Transmit(uint8_t byte) {
  if (!dtr_) return;
  if (state_ == State::Mute) return;
  if (state_ == State::CallProgress) {
    EndCall(Result::NoCarrier);
    return;
  }
  if (echo_) SendText(std::string(1, static_cast<char>(byte)));
  if (byte == sreg_[3]) {
    std::string line;
    line.swap(line_);
    ExecuteLine(line);
  } else if (byte == sreg_[5]) {
    if (!line_.empty()) line_.pop_back();
  } else if (byte >= 0x20 && line_.size() < 255) {
    line_ += static_cast<char>(byte);
  }
}

void HayesModem::ExecuteLine(const std::string& line) {
  // The modem finds the start of a command by its A and T; anything before
  // them on the line is noise.
  size_t at = std::string::npos;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (Upper(line[i]) == 'A' && Upper(line[i + 1]) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  size_t i = at + 2;
  bool resultPending = true;
  if (!Execute(line, i, resultPending)) {
    SendResult(Result::Error);
    return;
  }
  if (resultPending) SendResult(Result::Ok);
}

bool HayesModem::Execute(const std::string& s, size_t& i, bool& resultPending) {
  while (i < s.size()) {
    char c = Upper(s[i++]);
    switch (c) {
      case ' ':
        break;
      case 'E':
      case 'V':
      case 'Q': {
        int n = Number(s, i);
        if (n > 1) return false;
        (c == 'E' ? echo_ : c == 'V' ? verbose_ : quiet_) = n == 1;
        break;
      }
      case 'T':
        pulse_ = false;
        break;
      case 'P':
        pulse_ = true;
        break;
      case 'H': {
        int n = Number(s, i);
        if (n > 1) return false;
        if (n == 0) {
          GoOnHook();
        } else {
          GoOffHook();
        }
        break;
      }
      case 'Z':
        Number(s, i);
        ResetProfile();
        GoOnHook();
        return true;  // the rest of the line is not read after a reset
      case 'A':
        // No call is coming in: the modem listens for a carrier and gives up.
        GoOffHook();
        state_ = State::CallProgress;
        resultEvent_ = scheduler_.In(Micros{sreg_[7]} * kMicrosPerSecond,
                                     [this] { EndCall(Result::NoCarrier); });
        resultPending = false;
        return true;
      case 'D':
        StartDial(s.substr(i));
        i = s.size();
        resultPending = false;
        return true;
      case 'S': {
        int reg = Number(s, i);
        if (reg >= kRegisterCount) return false;
        if (i < s.size() && s[i] == '=') {
          ++i;
          int v = Number(s, i);
          if (v > 255) return false;
          sreg_[reg] = static_cast<uint8_t>(v);
        } else if (i < s.size() && s[i] == '?') {
          ++i;
          char buf[8];
          std::snprintf(buf, sizeof buf, "%03d", sreg_[reg]);
          SendInfo(buf);
        } else {
          return false;
        }
        break;
      }
      case 'I':
        Number(s, i);
        SendInfo("RINGPICK-PC HAYES MODEM");
        break;
      case 'X':
      case 'L':
      case 'M':
      case 'B':
      case 'C':
      case 'F':
      case 'N':
      case 'W':
      case 'Y':
        Number(s, i);
        break;
      case '&': {
        if (i >= s.size()) return false;
        char sub = Upper(s[i++]);
        Number(s, i);
        if (sub == 'F') ResetProfile();
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

Micros HayesModem::DialDuration(const std::string& dial) const {
  Micros us = 0;
  bool pulse = pulse_;
  for (char raw : dial) {
    char c = Upper(raw);
    if (c == 'T') {
      pulse = false;
    } else if (c == 'P') {
      pulse = true;
    } else if (c == ',') {
      us += Micros{sreg_[8]} * kMicrosPerSecond;
    } else if (c == 'W') {
      us += kDialToneUs;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') {
      if (pulse && std::isdigit(static_cast<unsigned char>(c))) {
        int pulses = c == '0' ? 10 : c - '0';
        us += Micros(pulses) * 100 * kMicrosPerMs + 750 * kMicrosPerMs;
      } else {
        us += 2 * Micros{sreg_[11]} * kMicrosPerMs;
      }
    }
  }
  return us;
}

void HayesModem::StartDial(const std::string& dialString) {
  bool stayInCommand = dialString.find(';') != std::string::npos;
  std::string number = dialString.substr(0, dialString.find(';'));
  NumberBehaviour b = network_.Lookup(number);
  log_.Log(name_ + " modem dial " + PhoneNetwork::DigitsOf(number));
  GoOffHook();
  state_ = State::CallProgress;

  if (b.outcome == CallOutcome::NoDialTone) {
    Micros wait = std::max<Micros>(sreg_[6], 2) * kMicrosPerSecond;
    resultEvent_ = scheduler_.In(wait, [this] { EndCall(Result::NoDialTone); });
    return;
  }
  Micros dialled = kDialToneUs + DialDuration(number);
  switch (b.outcome) {
    case CallOutcome::Busy:
      resultEvent_ = scheduler_.In(dialled + kBusyDetectUs, [this] { EndCall(Result::Busy); });
      return;
    case CallOutcome::Silent:
      resultEvent_ = scheduler_.In(dialled, [this] {
        resultEvent_ = 0;
        state_ = State::Mute;
      });
      return;
    case CallOutcome::Answer:
    case CallOutcome::Ring:
      break;
    case CallOutcome::NoDialTone:
      return;
  }
  if (stayInCommand) {
    // A voice call: back to commands once dialled, the line stays off-hook.
    resultEvent_ = scheduler_.In(dialled, [this] {
      resultEvent_ = 0;
      state_ = State::Command;
      SendResult(Result::Ok);
    });
    return;
  }
  Micros carrierWait = Micros{sreg_[7]} * kMicrosPerSecond;
  if (b.outcome == CallOutcome::Answer && Micros(b.rings) * kRingCycleUs < carrierWait) {
    answerEvent_ = scheduler_.In(dialled + Micros(b.rings) * kRingCycleUs, [this] {
      answerEvent_ = 0;
      log_.Log(name_ + " modem answered");
    });
  }
  // A person who answers sends no carrier, and a number that rings on is
  // never answered: either way the wait for a carrier runs out, and the
  // modem says which of the two it heard.
  const Result gaveUp = b.outcome == CallOutcome::Ring ? Result::NoAnswer : Result::NoCarrier;
  resultEvent_ = scheduler_.In(dialled + carrierWait, [this, gaveUp] { EndCall(gaveUp); });
}

}  // namespace pc
