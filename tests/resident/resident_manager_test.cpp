// The resident manager's rules on a bare machine: memory, CPU and ports, no
// BIOS or DOS. The state lives at a made-up program's resident segment.
#include "resident/resident_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pc/board/machine.h"

namespace ringpick {
namespace {

constexpr uint16_t kPsp = 0x2000;

// Port 60h with one scan code; port 61h and 20h remember what was written.
class KeyboardPorts : public pc::IoDevice {
 public:
  uint8_t ReadPort(uint16_t port) override { return port == 0x60 ? scan : control; }
  void WritePort(uint16_t port, uint8_t value) override {
    if (port == 0x61) {
      control = value;
      acknowledged |= (value & 0x80) != 0;
    }
    if (port == 0x20) ++endOfInterrupts;
  }
  uint8_t scan = 0;
  uint8_t control = 0x00;
  bool acknowledged = false;
  int endOfInterrupts = 0;
};

class ResidentManagerTest : public ::testing::Test {
 protected:
  ResidentManagerTest() : manager(machine, kPsp) {
    machine.PowerOn();
    cpu().r.ss = 0x0900;
    cpu().r.sp = 0x1000;
    std::memset(&state(), 0, sizeof(ResidentState));
    state().pendingTimeout = kPendingTimeout;
    machine.io().Map(0x60, 2, &ports);
    machine.io().Map(0x20, 1, &ports);
    // A BIOS keyboard handler that counts the keys it is passed.
    machine.code().Register(pc::MakeFar(0xF000, 0x0100), "bios 09h",
                            [this](pc::Cpu&) { ++biosKeys; });
    state().previous[static_cast<int>(Hooked::Keyboard)] = pc::MakeFar(0xF000, 0x0100);
    machine.code().Register(pc::MakeFar(0xF000, 0x0200), "bios 08h",
                            [this](pc::Cpu&) { ++biosTicks; });
    state().previous[static_cast<int>(Hooked::Timer)] = pc::MakeFar(0xF000, 0x0200);
    machine.code().Register(manager.context().Entry(ResidentEntry::Keyboard), "09h",
                            [this](pc::Cpu&) { manager.KeyboardHandler(); });
    machine.code().Register(manager.context().Entry(ResidentEntry::Timer), "08h",
                            [this](pc::Cpu&) { manager.TimerHandler(); });
    machine.memory().SetVector(0x09, manager.context().Entry(ResidentEntry::Keyboard));
    machine.memory().SetVector(0x08, manager.context().Entry(ResidentEntry::Timer));
  }
  pc::Cpu& cpu() { return machine.cpu(); }
  ResidentState& state() { return manager.context().state(); }
  void Key(uint8_t scan, uint8_t shift) {
    machine.memory().Write8(0x0417, shift);
    ports.scan = scan;
    cpu().Int(0x09);
  }

  pc::Machine machine;
  ResidentManager manager;
  KeyboardPorts ports;
  int biosKeys = 0;
  int biosTicks = 0;
  const pc::FarPtr procedure = pc::MakeFar(0x3000, 0x0010);
  const pc::FarPtr stack = pc::MakeFar(0x3100, 0x0800);
};

struct HotkeyCase {
  const char* name;
  uint16_t hotkey;
  bool accepted;
};

class DefineHotkeyTest : public ResidentManagerTest,
                         public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(DefineHotkeyTest, AcceptsScanCodesOneTo58hOnce) {
  ASSERT_TRUE(manager.DefineHotkeyPopup(0x0820, procedure, stack));  // Alt+D taken
  EXPECT_EQ(manager.DefineHotkeyPopup(GetParam().hotkey, procedure, stack), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Hotkeys, DefineHotkeyTest,
                         ::testing::Values(HotkeyCase{"CtrlAltF", 0x0C21, true},
                                           HotkeyCase{"LastScanCode", 0x0858, true},
                                           HotkeyCase{"ScanCodeZero", 0x0C00, false},
                                           HotkeyCase{"Above58h", 0x0C59, false},
                                           HotkeyCase{"SameKeyOtherShift", 0x0420, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResidentManagerTest, AllEightPopupEntriesCanBeTakenAndNoMore) {
  uint8_t n = 0;
  for (int i = 1; i <= kPopupCount; ++i) {
    ASSERT_TRUE(manager.DefinePopup(n, procedure, stack));
    EXPECT_EQ(n, i);
  }
  EXPECT_FALSE(manager.DefinePopup(n, procedure, stack));
  EXPECT_FALSE(manager.DefineHotkeyPopup(0x0C20, procedure, stack));
  EXPECT_EQ(state().hotkeys[0x20].popup, 0);  // a refused hotkey binds nothing
}

TEST_F(ResidentManagerTest, HookedSlotsUnhookInReverseAndRestoreTheChain) {
  pc::Memory& m = machine.memory();
  m.SetVector(0x13, pc::MakeFar(0xF000, 0x1300));
  ASSERT_TRUE(manager.HookVector(5, 0x13, pc::MakeFar(0x2020, 0x0040)));
  ASSERT_TRUE(manager.HookVector(12, 0x13, pc::MakeFar(0x2020, 0x0050)));
  EXPECT_FALSE(manager.HookVector(5, 0x14, pc::MakeFar(0x2020, 0x0060)));  // slot used
  EXPECT_FALSE(manager.HookVector(16, 0x14, pc::MakeFar(0x2020, 0x0060)));
  EXPECT_FALSE(manager.HookVector(0, 0x14, pc::MakeFar(0x2020, 0x0060)));
  EXPECT_EQ(m.Vector(0x13), pc::MakeFar(0x2020, 0x0050));
  manager.UnhookAllVectors();
  EXPECT_EQ(m.Vector(0x13), pc::MakeFar(0xF000, 0x1300));
  EXPECT_TRUE(manager.HookVector(5, 0x14, pc::MakeFar(0x2020, 0x0060)));  // free again
}

TEST_F(ResidentManagerTest, HotkeyIsSwallowedAndLeavesARequestOf36Ticks) {
  ASSERT_TRUE(manager.DefineHotkeyPopup(0x0C20, procedure, stack));
  manager.EnablePopups();
  Key(0x20, 0x0C);
  EXPECT_EQ(biosKeys, 0);
  EXPECT_TRUE(ports.acknowledged);
  EXPECT_EQ(ports.endOfInterrupts, 1);
  EXPECT_EQ(state().pendingTicks, 36);
  EXPECT_EQ(state().pendingPopup, 1);
  EXPECT_EQ(state().popups[0].active, 1);
}

struct KeyCase {
  const char* name;
  uint8_t scan;
  uint8_t shift;  // 0040:0017, with the lock bits above the low four
  bool hotkey;
};

class HotkeyMatchTest : public ResidentManagerTest,
                        public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HotkeyMatchTest, OnlyTheExactShiftStateIsTheHotkey) {
  ASSERT_TRUE(manager.DefineHotkeyPopup(0x0820, procedure, stack));  // Alt+D
  manager.EnablePopups();
  Key(GetParam().scan, GetParam().shift);
  EXPECT_EQ(state().pendingTicks != 0, GetParam().hotkey);
  EXPECT_EQ(biosKeys, GetParam().hotkey ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, HotkeyMatchTest,
                         ::testing::Values(KeyCase{"AltD", 0x20, 0x08, true},
                                           KeyCase{"AltDWithCapsLock", 0x20, 0x48, true},
                                           KeyCase{"CtrlAltD", 0x20, 0x0C, false},
                                           KeyCase{"PlainD", 0x20, 0x00, false},
                                           KeyCase{"AltDRelease", 0xA0, 0x08, false},
                                           KeyCase{"AltF", 0x21, 0x08, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResidentManagerTest, SecondHotkeyWhilePendingIsSwallowedAndIgnored) {
  ASSERT_TRUE(manager.DefineHotkeyPopup(0x0C20, procedure, stack));
  manager.EnablePopups();
  Key(0x20, 0x0C);
  state().pendingTicks = 20;
  Key(0x20, 0x0C);
  EXPECT_EQ(state().pendingTicks, 20);
  EXPECT_EQ(biosKeys, 0);
}

TEST_F(ResidentManagerTest, HotkeyWhilePopupsAreDisabledIsSwallowedWithoutRequest) {
  ASSERT_TRUE(manager.DefineHotkeyPopup(0x0C20, procedure, stack));
  Key(0x20, 0x0C);
  EXPECT_EQ(state().pendingTicks, 0);
  EXPECT_EQ(state().popups[0].active, 0);
  EXPECT_EQ(biosKeys, 0);
}

TEST_F(ResidentManagerTest, RequestCountsDownOnlyWhileAServiceIsBusyAndThenExpires) {
  ASSERT_TRUE(manager.DefineHotkeyPopup(0x0C20, procedure, stack));
  manager.EnablePopups();
  Key(0x20, 0x0C);
  state().busyFlags = static_cast<uint16_t>(Busy::Disk);
  for (int tick = 0; tick < 35; ++tick) cpu().Int(0x08);
  EXPECT_EQ(state().pendingTicks, 1);
  EXPECT_EQ(state().popups[0].active, 1);
  cpu().Int(0x08);
  EXPECT_EQ(state().pendingTicks, 0);
  EXPECT_EQ(state().popups[0].active, 0);
  EXPECT_EQ(biosTicks, 36);  // every tick reached the BIOS
  cpu().Int(0x08);
  EXPECT_EQ(biosTicks, 37);
}

TEST_F(ResidentManagerTest, TimerPatchTurnsTheConditionalJumpIntoAJump) {
  // A foreign timer handler marked with RETF "SKBI" just before its entry.
  pc::Memory& m = machine.memory();
  pc::Linear entry = pc::MakeFar(0x5000, 0x0010).ToLinear();
  const uint8_t mark[] = {0xCB, 0x53, 0x4B, 0x42, 0x49};
  for (int i = 0; i < 5; ++i) m.Write8(entry - 5 + i, mark[i]);
  const uint8_t code[] = {0x8C, 0xCB, 0x3B, 0xC3, 0x74, 0x05};
  for (int i = 0; i < 6; ++i) m.Write8(entry + 40 + i, code[i]);
  m.SetVector(0x08, pc::MakeFar(0x5000, 0x0010));
  state().managerData = pc::MakeFar(0x6000, 0);
  manager.ApplyTimerPatch();
  EXPECT_EQ(m.Read8(entry + 44), 0xEB);
  EXPECT_EQ(manager.context().data().timerConflict, 0);
}

TEST_F(ResidentManagerTest, TimerPatchWithNothingToPatchRecordsTheConflict) {
  pc::Memory& m = machine.memory();
  pc::Linear entry = pc::MakeFar(0x5000, 0x0010).ToLinear();
  const uint8_t mark[] = {0xCB, 0x53, 0x4B, 0x42, 0x49};
  for (int i = 0; i < 5; ++i) m.Write8(entry - 5 + i, mark[i]);
  // The pattern lies beyond the 101 bytes that are searched.
  const uint8_t code[] = {0x8C, 0xCB, 0x3B, 0xC3, 0x74};
  for (int i = 0; i < 5; ++i) m.Write8(entry + 101 + i, code[i]);
  m.SetVector(0x08, pc::MakeFar(0x5000, 0x0010));
  state().managerData = pc::MakeFar(0x6000, 0);
  manager.ApplyTimerPatch();
  EXPECT_EQ(m.Read8(entry + 105), 0x74);
  EXPECT_EQ(manager.context().data().timerConflict, 1);
}

struct UnloadCase {
  const char* name;
  uint8_t takenVector;  // another program's handler now on this vector
  bool canUnload;
};

class CanUnloadTest : public ResidentManagerTest,
                      public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(CanUnloadTest, EveryHookedVectorButPrintScreenMustStillPointHere) {
  state().managerData = pc::MakeFar(0x6000, 0);
  manager.context().data().resident = 1;
  const uint8_t vectors[] = {0x05, 0x08, 0x09, 0x13, 0x16};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(manager.HookVector(i + 1, vectors[i],
                                   pc::MakeFar(0x2020, static_cast<uint16_t>(0x10 * i))));
  }
  if (GetParam().takenVector) {
    machine.memory().SetVector(GetParam().takenVector, pc::MakeFar(0x7000, 0));
  }
  EXPECT_EQ(manager.CanUnload(), GetParam().canUnload);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CanUnloadTest,
                         ::testing::Values(UnloadCase{"Untouched", 0, true},
                                           UnloadCase{"PrintScreenTaken", 0x05, true},
                                           UnloadCase{"TimerTaken", 0x08, false},
                                           UnloadCase{"KeyServiceTaken", 0x16, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResidentManagerTest, CanUnloadIsFalseBeforeGoingResident) {
  state().managerData = pc::MakeFar(0x6000, 0);
  EXPECT_FALSE(manager.CanUnload());
}

}  // namespace
}  // namespace ringpick
