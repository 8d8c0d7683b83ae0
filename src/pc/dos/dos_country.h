// The country family: functions 38h, 65h and 66h for the United States and
// code page 437, and the case map and upper-case table they point at in the
// kernel's segment. Needs only the kernel.
#pragma once

#include <span>

#include "pc/dos/dos_function_table.h"
#include "pc/dos/dos_kernel.h"

namespace pc {

class DosCountry : DosFamily {
 public:
  explicit DosCountry(DosKernel& kernel) : DosFamily(kernel) {}

  static DosFunctionRows Functions();
  // The case map routine and the upper-case table, at every power-on.
  void InstallCountryTables();

 private:
  void CopyToGuest(FarPtr to, std::span<const uint8_t> bytes);
  DosError CountryInformation(Regs& r);          // 38h
  DosError ExtendedCountryInformation(Regs& r);  // 65h
  DosError CodePage(Regs& r);                    // 66h
};

}  // namespace pc
