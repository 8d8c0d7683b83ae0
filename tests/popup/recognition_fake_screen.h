// A screen made of row texts, for number recognition without video memory.
// Rows are padded with blanks to the width, as the screen shows them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "screen/row_reader.h"

namespace ringpick::testing_support {

class FakeRows : public RowReader {
 public:
  explicit FakeRows(std::vector<std::string> rows, int width = 80)
      : rows_(std::move(rows)), width_(width) {
    for (std::string& r : rows_) r.resize(static_cast<size_t>(width_), ' ');
  }

  int Width() override { return width_; }
  pc::String255 ReadRowChars(int count, int row, int column) override {
    ++reads_;
    if (row < 1 || row > static_cast<int>(rows_.size()) || column < 1 || count < 0) return {};
    const std::string& r = rows_[static_cast<size_t>(row - 1)];
    if (static_cast<size_t>(column - 1) > r.size()) return {};
    return pc::String255(
        std::string_view(r).substr(static_cast<size_t>(column - 1), static_cast<size_t>(count)));
  }

  int Rows() const { return static_cast<int>(rows_.size()); }
  int reads() const { return reads_; }

 private:
  std::vector<std::string> rows_;
  int width_;
  int reads_ = 0;
};

}  // namespace ringpick::testing_support
