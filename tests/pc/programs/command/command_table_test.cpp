// The command table's rows: each must be reachable from the prompt and
// complete, since the prompt, the parameter check and any listing all read
// the one table.
#include "pc/programs/command/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace pc::programs::command {
namespace {

class CommandRowTest : public ::testing::TestWithParam<CommandRow> {};

TEST_P(CommandRowTest, IsReachableAndComplete) {
  const CommandRow& row = GetParam();
  std::string_view name = row.name;
  ASSERT_FALSE(name.empty());
  // The prompt ends a command word at a blank or one of "/;,=+" and
  // compares it in upper case; "\\" and "." start a run-in argument.
  for (char c : name) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
  EXPECT_NE(row.handler, nullptr);
  ASSERT_NE(row.help, nullptr);
  EXPECT_FALSE(std::string_view(row.help).empty());
  EXPECT_LE(row.rule.least, row.rule.most);
  // Switch letters are compared in upper case.
  if (row.rule.switches != nullptr) {
    for (char c : std::string_view(row.rule.switches)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandRowTest, ::testing::ValuesIn(CommandTable()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandTableTest, NamesAreUnique) {
  std::set<std::string> seen;
  for (const auto& row : CommandTable()) EXPECT_TRUE(seen.insert(row.name).second) << row.name;
}

}  // namespace
}  // namespace pc::programs::command
