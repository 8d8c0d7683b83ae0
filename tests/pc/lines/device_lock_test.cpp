// Whether a lock's owner lives, decided from the signal check's answer: the
// tests run as root, which may signal every process, so a process of another
// user is shown by the answer it gives an ordinary user.
#include "pc/lines/device_lock.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pc {
namespace {

struct OwnerCase {
  const char* name;
  int result;
  int error;
  bool alive;
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
  *os << c.name;
}

class LockOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(LockOwner, IsGoneOnlyWhenNoSuchProcessExists) {
  EXPECT_EQ(SignalCheckSaysAlive(GetParam().result, GetParam().error), GetParam().alive);
}

INSTANTIATE_TEST_SUITE_P(Answers, LockOwner,
                         ::testing::Values(OwnerCase{"Ours", 0, 0, true},
                                           OwnerCase{"AnotherUsers", -1, EPERM, true},
                                           OwnerCase{"Gone", -1, ESRCH, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
