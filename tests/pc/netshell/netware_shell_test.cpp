#include "pc/netshell/netware_shell.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

struct LoginCase {
  const char* name;
  NetShell mode;
  Micros loginAfterUs;
  Micros askAtUs;
  uint32_t objectId;
};

class NetWareShellTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(NetWareShellTest, ReportsTheObjectIdOfTheLoggedInUser) {
  const LoginCase& c = GetParam();
  Machine machine;
  auto& shell = machine.Add<NetWareShell>(machine, c.mode, c.loginAfterUs);
  machine.PowerOn();
  Memory& memory = machine.memory();
  memory.Write16(0x20000, 1);
  memory.Write8(0x20002, 0x46);
  memory.Write16(0x20010, 5);
  machine.scheduler().Advance(c.askAtUs);
  Regs& r = machine.cpu().r;
  r.ds = 0x2000;
  r.si = 0;
  r.es = 0x2000;
  r.di = 0x10;
  r.ax = 0xE300;
  shell.FunctionE3(machine.cpu());
  EXPECT_EQ(r.AL(), 0);
  uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id = id << 8 | memory.Read8(0x20013 + i);
  EXPECT_EQ(id, c.objectId);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NetWareShellTest,
    ::testing::Values(LoginCase{"LoggedIn", NetShell::LoggedIn, 0, 0,
                                NetWareShell::kLoggedInObjectId},
                      LoginCase{"BeforeLaterLogin", NetShell::LoginLater, 5000000, 4999999, 0},
                      LoginCase{"AfterLaterLogin", NetShell::LoginLater, 5000000, 5000000,
                                NetWareShell::kLoggedInObjectId}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
