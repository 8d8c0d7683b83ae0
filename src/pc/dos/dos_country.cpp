// Country information: function 38h in its DOS 2 and DOS 3 forms, the
// extended country information of 65h and the code page of 66h (DOS 3.3),
// for the United States and code page 437, the only country this kernel
// knows.
//
// The layouts follow the published descriptions of these calls. The case
// map routine the country information points at is a far entry in the
// kernel's segment; the upper-case table of 65h lies there too.
#include <cstring>

#include "pc/dos/dos.h"
#include "pc/dos/dos_layout.h"

namespace pc {

using namespace dos_layout;

namespace {

constexpr uint16_t kUsa = 1;
constexpr uint16_t kCodePage = 437;
constexpr uint16_t kDos2InfoBytes = 32;
constexpr uint16_t kDos3InfoBytes = 34;
constexpr uint8_t kGeneralInfo = 0x01;
constexpr uint8_t kUpperCaseInfo = 0x02;
constexpr uint8_t kFileUpperCaseInfo = 0x04;

// Code page 437's characters from 80h upwards in upper case, as DOS's own
// table has them: accented small letters without a capital lose the accent.
constexpr uint8_t kUpper437[128] = {
    0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

uint8_t UpperCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  return c >= 0x80 ? kUpper437[c - 0x80] : c;
}

// The DOS 3 country record: what 38h gives and 65h's general information
// carries.
std::vector<uint8_t> CountryInfo(FarPtr caseMap) {
  std::vector<uint8_t> b(kDos3InfoBytes, 0);
  b[0] = 0;  // date m/d/y, time h:m:s
  b[2] = '$';
  b[7] = ',';
  b[9] = '.';
  b[11] = '-';
  b[13] = ':';
  b[15] = 0;  // currency symbol before the amount, no space
  b[16] = 2;  // digits after the decimal separator
  b[17] = 0;  // 12-hour clock
  b[18] = static_cast<uint8_t>(caseMap.offset);
  b[19] = static_cast<uint8_t>(caseMap.offset >> 8);
  b[20] = static_cast<uint8_t>(caseMap.segment);
  b[21] = static_cast<uint8_t>(caseMap.segment >> 8);
  b[22] = ',';
  return b;
}

}  // namespace

DosFunctionRows DosCountry::Functions() {
  static constexpr DosFunction kRows[] = {
      {0x38, Serve<&DosCountry::CountryInformation>},
      {0x65, Serve<&DosCountry::ExtendedCountryInformation>},
      {0x66, Serve<&DosCountry::CodePage>},
  };
  return kRows;
}

void DosCountry::InstallCountryTables() {
  // Called far with AL a character from 80h up; gives it in upper case.
  machine_.code().Register(MakeFar(kSegment, kCaseMap), "DOS case map",
                           [](Cpu& c) { c.r.SetAL(UpperCase(c.r.AL())); });
  FarPtr table = MakeFar(kSegment, kUpperCaseTable);
  mem_.Write16(table, 128);
  for (uint16_t i = 0; i < 128; ++i)
    mem_.Write8(table.Plus(static_cast<uint16_t>(2 + i)), kUpper437[i]);
}

void DosCountry::CopyToGuest(FarPtr to, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    mem_.Write8(to.Plus(static_cast<uint16_t>(i)), bytes[i]);
}

DosError DosCountry::CountryInformation(Regs& r) {
  std::vector<uint8_t> info = CountryInfo(MakeFar(kSegment, kCaseMap));
  if (!kernel_.DosAtLeast(3, 0)) {
    // DOS 2 knows only the current country: the date format and three
    // one-character texts.
    if (r.AL() != 0) return DosError::InvalidFunction;
    std::vector<uint8_t> dos2(kDos2InfoBytes, 0);
    dos2[2] = '$';
    dos2[4] = ',';
    dos2[6] = '.';
    CopyToGuest(MakeFar(r.ds, r.dx), dos2);
    return DosError::None;
  }
  uint16_t country = r.AL() == 0xFF ? r.bx : r.AL();
  // An unknown country is error 2, as DOS answers it.
  if (country != 0 && country != kUsa) return DosError::FileNotFound;
  // DX = FFFFh sets the country; the one there is stays.
  if (r.dx != 0xFFFF) CopyToGuest(MakeFar(r.ds, r.dx), info);
  r.bx = kUsa;
  r.ax = kUsa;
  return DosError::None;
}

DosError DosCountry::ExtendedCountryInformation(Regs& r) {
  if (!kernel_.DosAtLeast(3, 30)) return DosError::InvalidFunction;
  uint8_t fn = r.AL();
  if (fn >= 0x20 && fn <= 0x23) {
    if (!kernel_.DosAtLeast(4, 0)) return DosError::InvalidFunction;
    switch (fn) {
      case 0x20:
        r.SetDL(UpperCase(r.DL()));
        return DosError::None;
      case 0x21:
        for (uint16_t i = 0; i < r.cx; ++i) {
          FarPtr p = MakeFar(r.ds, static_cast<uint16_t>(r.dx + i));
          mem_.Write8(p, UpperCase(mem_.Read8(p)));
        }
        return DosError::None;
      case 0x22:
        for (uint16_t i = 0; i < 0xFFFF; ++i) {
          FarPtr p = MakeFar(r.ds, static_cast<uint16_t>(r.dx + i));
          uint8_t c = mem_.Read8(p);
          if (c == 0) break;
          mem_.Write8(p, UpperCase(c));
        }
        return DosError::None;
      default: {
        uint8_t c = UpperCase(r.DL());
        r.ax = c == 'Y' ? 1 : c == 'N' ? 0 : 2;
        return DosError::None;
      }
    }
  }
  if ((r.dx != 0xFFFF && r.dx != kUsa) || (r.bx != 0xFFFF && r.bx != kCodePage)) {
    return DosError::FileNotFound;
  }
  std::vector<uint8_t> out;
  if (fn == kGeneralInfo) {
    std::vector<uint8_t> info = CountryInfo(MakeFar(kSegment, kCaseMap));
    out = {kGeneralInfo,
           static_cast<uint8_t>(info.size() + 4),
           0,
           kUsa,
           0,
           static_cast<uint8_t>(kCodePage),
           static_cast<uint8_t>(kCodePage >> 8)};
    out.insert(out.end(), info.begin(), info.end());
  } else if (fn == kUpperCaseInfo || fn == kFileUpperCaseInfo) {
    out = {fn, static_cast<uint8_t>(kUpperCaseTable), static_cast<uint8_t>(kUpperCaseTable >> 8),
           static_cast<uint8_t>(kSegment), static_cast<uint8_t>(kSegment >> 8)};
  } else {
    return DosError::InvalidFunction;
  }
  if (r.cx < 5) return DosError::InvalidFunction;
  out.resize(std::min<size_t>(out.size(), r.cx));
  CopyToGuest(MakeFar(r.es, r.di), out);
  r.cx = static_cast<uint16_t>(out.size());
  return DosError::None;
}

DosError DosCountry::CodePage(Regs& r) {
  if (!kernel_.DosAtLeast(3, 30)) return DosError::InvalidFunction;
  if (r.AL() == 0x01) {
    r.bx = kCodePage;
    r.dx = kCodePage;
    return DosError::None;
  }
  if (r.AL() == 0x02) {
    return r.bx == kCodePage ? DosError::None : DosError::FileNotFound;
  }
  return DosError::InvalidFunction;
}

}  // namespace pc
