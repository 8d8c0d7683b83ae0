// The built-in Hayes-compatible modem, the default line on COM1.
//
// Follows the command set of the Hayes Smartmodem as its manuals describe it:
// - a command line starts with AT (either case) and ends with the S3
//   character (CR); S5 (backspace) takes back the last character;
// - E echo, V verbose or numeric results, Q quiet, T and P tone and pulse,
//   D dial, H hook, Z reset, A answer, S registers (Sn=v, Sn?), and the
//   settings the usual set-up strings carry (X, L, M, &C, &D, &F...),
//   accepted without effect;
// - results OK 0, CONNECT 1, RING 2, NO CARRIER 3, ERROR 4, NO DIALTONE 6,
//   BUSY 7, NO ANSWER 8, in words (CR LF text CR LF) or as digits and CR;
// - dialling takes its time in virtual time; what the call then does comes
//   from the phone network table;
// - DTR dropping puts the modem on-hook at once and it ignores commands
//   while DTR is low (the &D2 behaviour most dialers expect);
// - any character from the computer during the call progress aborts the
//   call (NO CARRIER), as on the originals.
// The modem never makes a data connection: CTS and DSR are on, DCD stays off.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/lines/line.h"
#include "pc/lines/phone_network.h"
#include "pc/machine/event_log.h"
#include "pc/machine/scheduler.h"

namespace pc {

class HayesModem : public Line {
 public:
  enum class Result : uint8_t {
    Ok = 0,
    Connect = 1,
    Ring = 2,
    NoCarrier = 3,
    Error = 4,
    NoDialTone = 6,
    Busy = 7,
    NoAnswer = 8,
  };

  static constexpr int kRegisterCount = 32;
  static constexpr Micros kRingCycleUs = 6 * kMicrosPerSecond;
  static constexpr Micros kDialToneUs = 1 * kMicrosPerSecond;
  static constexpr Micros kBusyDetectUs = 4 * kMicrosPerSecond;

  HayesModem(std::string name, Scheduler& scheduler, EventLog& log, PhoneNetwork network);
  ~HayesModem() override;

  void Attach(LinePort& port) override;
  void Transmit(uint8_t byte) override;
  void SetControl(bool dtr, bool rts) override;
  void SetFormat(const LineFormat&) override {}

  bool OffHook() const { return offHook_; }
  uint8_t Register(int n) const { return sreg_[n]; }

 private:
  enum class State { Command, CallProgress, Mute };

  void ResetProfile();
  void ExecuteLine(const std::string& line);
  // Runs the commands after AT; false on a command it does not know.
  bool Execute(const std::string& cmds, size_t& i, bool& resultPending);
  void StartDial(const std::string& dialString);
  void EndCall(Result result);
  void GoOnHook();
  void GoOffHook();
  void SendResult(Result result);
  void SendText(const std::string& text);
  void SendInfo(const std::string& text);
  void Cancel();
  Micros DialDuration(const std::string& dialString) const;

  std::string name_;
  Scheduler& scheduler_;
  EventLog& log_;
  PhoneNetwork network_;
  LinePort* port_ = nullptr;

  bool dtr_ = false;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  bool pulse_ = false;
  bool offHook_ = false;
  std::array<uint8_t, kRegisterCount> sreg_{};
  State state_ = State::Command;
  std::string line_;
  Scheduler::EventId resultEvent_ = 0;
  Scheduler::EventId answerEvent_ = 0;
};

}  // namespace pc
