#include "startup/configuration.h"

#include <gtest/gtest.h>

#include <string>

namespace ringpick {
namespace {

struct PathCase {
  const char* name;
  std::string path;
  std::string result;
};

class DirectoryOfTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DirectoryOfTest, KeepsTheDirectoryPart) {
  EXPECT_EQ(DirectoryOf(GetParam().path).Str(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryOfTest,
                         ::testing::Values(PathCase{"BareName", "NAME", ""},
                                           PathCase{"RootOnly", "\\NAME", "\\"},
                                           PathCase{"DriveRoot", "C:\\NAME", "C:\\"},
                                           PathCase{"Subdirectory", "C:\\DOS\\NAME", "C:\\DOS"},
                                           PathCase{"DriveOnly", "C:NAME", "C:"},
                                           PathCase{"Deeper", "C:\\A\\B\\NAME.EXE", "C:\\A\\B"},
                                           PathCase{"Relative", "UTIL\\NAME", "UTIL"}),
                         [](const auto& info) { return std::string(info.param.name); });

class AddBackslashTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AddBackslashTest, AddsOneSeparatorOnlyWhereNeeded) {
  EXPECT_EQ(AddBackslash(GetParam().path).Str(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Paths, AddBackslashTest,
                         ::testing::Values(PathCase{"Empty", "", ""}, PathCase{"Drive", "C:", "C:"},
                                           PathCase{"EndsInBackslash", "C:\\DOS\\", "C:\\DOS\\"},
                                           PathCase{"Directory", "C:\\DOS", "C:\\DOS\\"},
                                           PathCase{"OneLetter", "X", "X\\"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ringpick
