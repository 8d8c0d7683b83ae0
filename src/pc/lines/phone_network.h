// The telephone network behind the built-in modem: what each dialled number
// does. Read from a small text file, one number a line:
//
//   # comment
//   5551212   busy
//   5550000   nodialtone
//   5551234   ring          (rings on, never answered: NO ANSWER)
//   5559876   answer 2      (a person answers after two rings)
//   5554321   silent        (the modem says nothing after the dial)
//   *         answer 3      (every number not listed)
//
// Numbers are digits only; the dialled number is compared by its digits, so
// "555-1212" and "(555) 1212" both reach 5551212. Without a "*" line, and
// without a file at all, a number is answered after three rings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

enum class CallOutcome { Answer, Ring, Busy, NoDialTone, Silent };

struct NumberBehaviour {
  CallOutcome outcome = CallOutcome::Answer;
  int rings = 3;  // for Answer
  friend bool operator==(const NumberBehaviour&, const NumberBehaviour&) = default;
};

class PhoneNetwork {
 public:
  PhoneNetwork() = default;

  // The table in `text`; on a bad line, nothing and `error` says which.
  static std::optional<PhoneNetwork> Parse(std::string_view text, std::string& error);
  static std::optional<PhoneNetwork> Load(const std::string& path, std::string& error);

  // What dialling `dialString` does; only its digits count.
  NumberBehaviour Lookup(std::string_view dialString) const;

  static std::string DigitsOf(std::string_view dialString);

 private:
  std::map<std::string, NumberBehaviour> numbers_;
  NumberBehaviour others_;
};

}  // namespace pc
