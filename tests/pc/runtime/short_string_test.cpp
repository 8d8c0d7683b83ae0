// A text record read from another program's memory may carry any length
// byte: it is read as at most the capacity, and changing it never writes
// past the record.
#include "pc/runtime/short_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "pc/machine/memory.h"

namespace pc {
namespace {

using Name = ShortString<20>;

struct DamagedCase {
  const char* name;
  std::function<void(Name&)> change;
  std::string text;  // the record's text afterwards
  friend void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
};

class DamagedLengthTest : public ::testing::TestWithParam<DamagedCase> {
 protected:
  static constexpr Linear kAt = 0x5000;
  static constexpr size_t kAfter = 256;  // as far as a length byte reaches

  DamagedLengthTest() {
    memory.Fill(kAt, sizeof(Name) + kAfter, 0xEE);
    Name& name = memory.Ref<Name>(kAt);
    name.Assign("RINGPICK");
    name.length = 200;  // damaged: far past the 20 characters
  }
  bool AfterRecordUntouched() const {
    for (size_t i = 0; i < kAfter; ++i) {
      if (memory.Read8(kAt + sizeof(Name) + static_cast<Linear>(i)) != 0xEE) return false;
    }
    return true;
  }

  Memory memory;
};

TEST_P(DamagedLengthTest, ReadsAtMostTheCapacityAndWritesNothingPastIt) {
  Name& name = memory.Ref<Name>(kAt);
  EXPECT_EQ(name.Size(), Name::kCapacity);
  EXPECT_EQ(name.View().size(), Name::kCapacity);
  EXPECT_EQ(name[150], name[Name::kCapacity - 1]);

  GetParam().change(name);

  EXPECT_EQ(name.View(), GetParam().text);
  EXPECT_TRUE(AfterRecordUntouched());
}

const std::string kFull = std::string("RINGPICK") + std::string(12, '\xEE');

INSTANTIATE_TEST_SUITE_P(
    Changes, DamagedLengthTest,
    ::testing::Values(
        DamagedCase{"AppendText", [](Name& n) { n.Append("XYZ"); }, kFull},
        DamagedCase{"AppendChar", [](Name& n) { n += 'X'; }, kFull},
        DamagedCase{"WriteThroughIndex", [](Name& n) { n[150] = 'Q'; }, kFull.substr(0, 19) + "Q"},
        DamagedCase{"Erase", [](Name& n) { n.Erase(8); }, "RINGPICK"},
        DamagedCase{"Truncate", [](Name& n) { n.Truncate(100); }, kFull},
        DamagedCase{"Insert", [](Name& n) { n.Insert(0, "A"); }, "A" + kFull.substr(0, 19)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
