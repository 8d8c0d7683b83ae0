/*
 * Turns a text table of phone numbers into call behaviours and answers lookups by digits. Load
 * reads the file and passes its text to Parse, which checks one line at a time and fills the map
 * and the fallback entry. Lookup strips a dial string to its digits before searching the same map.
 */
#include "pc/lines/phone_network.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace pc {

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Drops everything but digits, so "9,555-1212" becomes "95551212"; a dialling prefix therefore
// stays part of the number that is looked up.
std::string PhoneNetwork::DigitsOf(std::string_view dialString) {
  std::string digits;
  for (char c : dialString) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits;
}

// The first bad line ends the parse and the entries read so far are discarded, so a caller never
// gets half a table.
std::optional<PhoneNetwork> PhoneNetwork::Parse(std::string_view text, std::string& error) {
  PhoneNetwork net;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in an error matches what an editor shows.
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto words = Words(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    };
    const std::string& number = words[0];
    if (number != "*" && !AllDigits(number)) {
      return fail("a number is digits only, or * for every other number");
    }
    if (words.size() < 2) return fail("what the number does is missing");
    NumberBehaviour b;
    std::string what = words[1];
    for (char& c : what) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Words the line may hold, number included. "5551212 busy now" has three against two and is
    // refused, with the error naming 'busy'.
    size_t expected = 2;
    if (what == "busy") {
      b.outcome = CallOutcome::Busy;
    } else if (what == "nodialtone") {
      b.outcome = CallOutcome::NoDialTone;
    } else if (what == "ring") {
      b.outcome = CallOutcome::Ring;
    } else if (what == "silent") {
      b.outcome = CallOutcome::Silent;
    } else if (what == "answer") {
      b.outcome = CallOutcome::Answer;
      expected = 3;
      // At most three digits, so the count stays within 999 and stoi cannot overflow.
      if (words.size() < 3 || !AllDigits(words[2]) || words[2].size() > 3) {
        return fail("answer needs the number of rings");
      }
      b.rings = std::stoi(words[2]);
    } else {
      return fail("unknown behaviour '" + words[1] +
                  "' (busy, nodialtone, ring, answer RINGS or silent)");
    }
    if (words.size() > expected) return fail("unexpected text after '" + words[expected - 1] + "'");
    if (number == "*") {
      net.others_ = b;
    } else {
      // A number listed twice keeps its last entry, and so does a repeated "*".
      net.numbers_[number] = b;
    }
  }
  return net;
}

std::optional<PhoneNetwork> PhoneNetwork::Load(const std::string& path, std::string& error) {
  // Cleared so that a failed open is not reported with an older error; if the open sets none,
  // ENOENT stands in.
  errno = 0;
  std::ifstream in(path);
  std::error_code ec;
  const int reason = !in                                       ? (errno ? errno : ENOENT)
                     : std::filesystem::is_directory(path, ec) ? EISDIR
                                                               : 0;
  if (reason) {
    error = "cannot read " + path + " (" + std::strerror(reason) + ")";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto net = Parse(text.str(), error);
  if (!net) error = path + ": " + error;
  return net;
}

NumberBehaviour PhoneNetwork::Lookup(std::string_view dialString) const {
  // A dial string with no digits gives an empty key, which Parse never stores, so it gets the
  // fallback behaviour.
  auto it = numbers_.find(DigitsOf(dialString));
  return it == numbers_.end() ? others_ : it->second;
}

}  // namespace pc
