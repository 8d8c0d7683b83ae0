// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian), for
// DOS's clock and the file times of host folders.
#pragma once

#include <cstdint>

namespace pc {

constexpr int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// DOS's clock counts microseconds from 1980-01-01.
constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;
constexpr int64_t kDays1980 = DaysFromCivil(1980, 1, 1);

// A time of day on DOS's clock, as the time functions and CLOCK$ give it.
struct TimeOfDay {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
};

// The time of day of a moment on the clock.
constexpr TimeOfDay TimeOfDayOf(int64_t micros) {
  const int64_t hundredths = micros % kMicrosPerDay / 10000;
  return {static_cast<uint8_t>(hundredths / 360000), static_cast<uint8_t>(hundredths / 6000 % 60),
          static_cast<uint8_t>(hundredths / 100 % 60), static_cast<uint8_t>(hundredths % 100)};
}

// Whether the time functions accept it.
constexpr bool IsValidTime(const TimeOfDay& t) {
  return t.hours <= 23 && t.minutes <= 59 && t.seconds <= 59 && t.hundredths <= 99;
}

// Microseconds from midnight.
constexpr int64_t MicrosOf(const TimeOfDay& t) {
  return (((int64_t{t.hours} * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths) * 10000;
}

}  // namespace pc
