// The one screen operation number recognition needs: the characters of a row.
// ScreenServices implements it over video memory; tests fill rows by hand.
#pragma once

#include "pc/runtime/short_string.h"

namespace ringpick {

class RowReader {
 public:
  virtual ~RowReader() = default;
  // Screen width in characters.
  virtual int Width() = 0;
  // `count` characters of `row` from `column` (both from 1).
  virtual pc::String255 ReadRowChars(int count, int row, int column) = 0;
};

}  // namespace ringpick
