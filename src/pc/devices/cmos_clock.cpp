#include "pc/devices/cmos_clock.h"

#include "pc/board/machine_config.h"

namespace pc {

namespace {
uint8_t ToBcd(int v) {
  return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}
int FromBcd(uint8_t v) {
  return (v >> 4) * 10 + (v & 0x0F);
}
}  // namespace

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
int64_t CmosClock::DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CmosClock::DateTime CmosClock::CivilFromSeconds(int64_t seconds) {
  int64_t z = seconds / 86400;
  int64_t rest = seconds % 86400;
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return DateTime{static_cast<int>(y + (m <= 2)),
                  m,
                  d,
                  static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60)};
}

void CmosClock::PowerOn() {
  index_ = 0;
  ram_ = {};
  ram_[StatusB] = 0x02;  // 24-hour, BCD
  ram_[StatusD] = 0x80;  // battery good
  offsetSeconds_ =
      DaysFromCivil(config_.year, config_.month, config_.day) * 86400 + config_.clockStartSeconds;
}

CmosClock::DateTime CmosClock::Now() const {
  return CivilFromSeconds(offsetSeconds_ + static_cast<int64_t>(clock_.Now() / kMicrosPerSecond));
}

void CmosClock::Set(const DateTime& t) {
  int64_t wanted =
      DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  offsetSeconds_ = wanted - static_cast<int64_t>(clock_.Now() / kMicrosPerSecond);
}

uint8_t CmosClock::ReadPort(uint16_t port) {
  if (port == kIndexPort) return index_;
  DateTime t = Now();
  switch (index_) {
    case Seconds:
      return ToBcd(t.second);
    case Minutes:
      return ToBcd(t.minute);
    case Hours:
      return ToBcd(t.hour);
    case Weekday:
      return ToBcd(static_cast<int>((DaysFromCivil(t.year, t.month, t.day) + 4) % 7) + 1);
    case Day:
      return ToBcd(t.day);
    case Month:
      return ToBcd(t.month);
    case Year:
      return ToBcd(t.year % 100);
    case Century:
      return ToBcd(t.year / 100);
    case StatusA:
      return 0x26;  // divider on, 1024 Hz, no update in progress
    default:
      return ram_[index_ & 0x7F];
  }
}

void CmosClock::WritePort(uint16_t port, uint8_t value) {
  if (port == kIndexPort) {
    index_ = static_cast<uint8_t>(value & 0x7F);  // bit 7 masks NMI
    return;
  }
  DateTime t = Now();
  switch (index_) {
    case Seconds:
      t.second = FromBcd(value);
      break;
    case Minutes:
      t.minute = FromBcd(value);
      break;
    case Hours:
      t.hour = FromBcd(value);
      break;
    case Day:
      t.day = FromBcd(value);
      break;
    case Month:
      t.month = FromBcd(value);
      break;
    case Year:
      t.year = t.year / 100 * 100 + FromBcd(value);
      break;
    case Century:
      t.year = FromBcd(value) * 100 + t.year % 100;
      break;
    default:
      ram_[index_] = value;
      return;
  }
  Set(t);
}

}  // namespace pc
