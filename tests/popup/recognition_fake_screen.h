// A screen made of row texts, for number recognition without video memory.
// Rows are padded with blanks to the width, as the screen shows them.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "screen/row_reader.h"

namespace ringpick::testing_support {

class FakeRows : public RowReader {
 public:
  explicit FakeRows(std::vector<std::string> rows, int width = 80) : width_(width) {
    for (std::string& r : rows) {
      r.resize(static_cast<size_t>(width_), ' ');
      rows_.emplace_back(r);
    }
  }

  int Width() override { return width_; }
  pc::String255 ReadRowChars(int count, int row, int column) override {
    if (row < 1 || row > Rows() || column < 1 || count < 0) return {};
    const pc::String255& r = rows_[static_cast<size_t>(row - 1)];
    if (column == 1 && count >= width_) return r;  // the whole row, as the scan asks
    size_t from = std::min(static_cast<size_t>(column - 1), r.Size());
    return pc::String255(r.View().substr(from, static_cast<size_t>(count)));
  }

  int Rows() const { return static_cast<int>(rows_.size()); }

 private:
  std::vector<pc::String255> rows_;
  int width_;
};

}  // namespace ringpick::testing_support
