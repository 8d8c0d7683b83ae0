// The real-time clock in the CMOS chip (index port 70h, data port 71h), as
// the BIOS time-of-day services read and set it: seconds 00h, minutes 02h,
// hours 04h, weekday 06h, day 07h, month 08h, year 09h, century 32h, all in
// BCD with the 24-hour format (status B 02h); status A's update-in-progress
// bit reads 0. The clock runs with virtual time from the start time and date
// the machine is configured with; setting a field moves the clock.
#pragma once

#include <array>
#include <cstdint>

#include "pc/board/machine.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/scheduler.h"

namespace pc {

class CmosClock : public Component, public IoDevice {
 public:
  static constexpr uint16_t kIndexPort = 0x70;
  static constexpr uint16_t kDataPort = 0x71;
  enum Reg : uint8_t {
    Seconds = 0x00,
    Minutes = 0x02,
    Hours = 0x04,
    Weekday = 0x06,
    Day = 0x07,
    Month = 0x08,
    Year = 0x09,
    StatusA = 0x0A,
    StatusB = 0x0B,
    StatusC = 0x0C,
    StatusD = 0x0D,
    Century = 0x32,
  };

  struct DateTime {
    int year, month, day, hour, minute, second;
  };

  CmosClock(const Scheduler& clock, const MachineConfig& config) : clock_(clock), config_(config) {}

  void PowerOn() override;

  DateTime Now() const;
  void Set(const DateTime& t);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

 private:
  static int64_t DaysFromCivil(int y, int m, int d);
  static DateTime CivilFromSeconds(int64_t seconds);

  const Scheduler& clock_;
  const MachineConfig& config_;
  int64_t offsetSeconds_ = 0;  // clock seconds (from 1970) at virtual time 0
  uint8_t index_ = 0;
  std::array<uint8_t, 128> ram_{};
};

}  // namespace pc
