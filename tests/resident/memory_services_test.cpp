// The memory and disk service wrappers and the DOS state the manager
// derives at start-up, asked from inside a program on machines of each kind.
#include <gtest/gtest.h>

#include "pc/bios/bios.h"
#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

enum class EmsSetup { Driver, None, VectorToIret, FileNamedLikeTheDevice, RemoteDevice };

struct EmsCase {
  const char* name;
  EmsSetup setup;
  bool present;
};

class EmsPresentTest : public ::testing::TestWithParam<EmsCase> {};

TEST_P(EmsPresentTest, FindsOnlyARealLocalDriver) {
  const EmsCase& c = GetParam();
  ResidentPc pc(c.setup == EmsSetup::Driver || c.setup == EmsSetup::RemoteDevice ? Medium::Ems
                                                                                 : Medium::Xms);
  pc.host = [&](pc::Runtime& rt) {
    pc::Memory& m = rt.memory();
    switch (c.setup) {
      case EmsSetup::VectorToIret:
        m.SetVector(0x67, pc::Bios::IretAddress());
        break;
      case EmsSetup::FileNamedLikeTheDevice: {
        pc::DosResult file = rt.Create("C:\\EMMXXXX0", 0);
        rt.Close(file.ax);
        // Some code on 67h, so that only the device test can tell.
        ResidentPc::Exec(rt, "HOOKTSR", "67");
        break;
      }
      case EmsSetup::RemoteDevice:
        pc.machine().Get<pc::Dos>().AddCharacterDevice(
            "EMMXXXX0", pc::CharacterDeviceHooks{0x0080, true, true});
        break;
      default:
        break;
    }
    ResidentPc::Exec(rt, "POPTSR", "/PROBE");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged(std::string("probe ems ") + (c.present ? "1" : "0")));
}

INSTANTIATE_TEST_SUITE_P(Setups, EmsPresentTest,
                         ::testing::Values(EmsCase{"Driver", EmsSetup::Driver, true},
                                           EmsCase{"NoDriver", EmsSetup::None, false},
                                           EmsCase{"VectorToIret", EmsSetup::VectorToIret, false},
                                           EmsCase{"FileNamedLikeTheDevice",
                                                   EmsSetup::FileNamedLikeTheDevice, false},
                                           EmsCase{"RemoteDevice", EmsSetup::RemoteDevice, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryServicesTest, XmsDriveAndNetWareAnswers) {
  pc::MachineConfig config;
  config.netShell = pc::NetShell::LoggedIn;
  ResidentPc pc(Medium::Xms, config);
  pc.host = [&](pc::Runtime& rt) { ResidentPc::Exec(rt, "POPTSR", "/PROBE"); };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("probe ems 0 xms 1 netware 1 freeQ -1 freeC "));
  auto events = pc.log().Events();
  auto probe = std::find_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("probe ems", 0) == 0; });
  ASSERT_NE(probe, events.end());
  EXPECT_TRUE(probe->ends_with(" current C")) << *probe;
}

struct DosCase {
  const char* name;
  uint8_t major, minor;
  int criticalFromInDos;  // bytes
  int idleCheck;
  int failAllowed;
};

class DosStateTest : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosStateTest, FindsTheCriticalErrorFlagWhereEachVersionKeepsIt) {
  const DosCase& c = GetParam();
  pc::MachineConfig config;
  config.dosMajor = c.major;
  config.dosMinor = c.minor;
  ResidentPc pc(Medium::Ems, config);
  pc.host = [&](pc::Runtime& rt) { ResidentPc::Exec(rt, "POPTSR", "/PROBE"); };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_TRUE(pc.Logged("probe critical " + std::to_string(c.criticalFromInDos) + " idle-check " +
                        std::to_string(c.idleCheck) + " fail " + std::to_string(c.failAllowed)));
}

INSTANTIATE_TEST_SUITE_P(Versions, DosStateTest,
                         ::testing::Values(DosCase{"Dos211", 2, 11, 1, 1, 0},
                                           DosCase{"Dos300", 3, 0, -1, 1, 1},
                                           DosCase{"Dos330", 3, 30, -1, 1, 1},
                                           DosCase{"Dos500", 5, 0, 0, 0, 1},
                                           DosCase{"Dos622", 6, 22, 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoginCase {
  const char* name;
  pc::NetShell shell;
  bool popup;
};

class NetWareLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(NetWareLoginTest, ALoginMadeAfterStartUpSuppressesPopups) {
  const LoginCase& c = GetParam();
  pc::MachineConfig config;
  config.netShell = c.shell;
  config.netLoginAfterUs = 5 * pc::kMicrosPerSecond;  // after installation
  ResidentPc pc(Medium::Ems, config);
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc.HotkeyIn(6 * pc::kMicrosPerSecond);
    pc.PressIn(8 * pc::kMicrosPerSecond, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("popup start"), c.popup ? 1 : 0);
  EXPECT_TRUE(pc.Logged("victim key 2D78"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

INSTANTIATE_TEST_SUITE_P(
    Shells, NetWareLoginTest,
    ::testing::Values(LoginCase{"NoShell", pc::NetShell::None, true},
                      LoginCase{"LoggedInAtStart", pc::NetShell::LoggedIn, true},
                      LoginCase{"LoginLater", pc::NetShell::LoginLater, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ringpick::testing
