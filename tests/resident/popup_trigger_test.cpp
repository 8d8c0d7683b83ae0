// When a pop-up starts, and what it leaves alone: the timer when DOS is
// free, the idle interrupt at the prompt, the keyboard service while a
// program polls; never with InDOS 2, never inside a long disk operation.
#include <gtest/gtest.h>
#include "pc/bios/bios.h"
#include "pc/mouse/mouse_driver.h"

#include "resident/resident_fixture.h"

namespace ringpick::testing {
namespace {

constexpr pc::Micros kMs = pc::kMicrosPerMs;

// A program that computes for `ms` without calling DOS or the BIOS.
void Compute(pc::Runtime& rt, pc::Micros ms) {
  pc::Micros until = rt.cpu().Now() + ms * kMs;
  while (rt.cpu().Now() < until) rt.cpu().Spend(500);
}

class PopupTriggerTest : public ::testing::Test {
 protected:
  PopupTriggerTest() : pc(Medium::Ems) {}

  // Installs the stand-in, then runs VICTIM doing `victim`.
  void RunVictim(std::function<void(pc::Runtime&)> victim) {
    pc.victim = std::move(victim);
    pc.host = [this](pc::Runtime& rt) {
      ResidentPc::Exec(rt, "POPTSR", "");
      start = rt.cpu().Now();
      schedule();
      ResidentPc::Exec(rt, "VICTIM", "");
    };
    EXPECT_EQ(pc.Run(), "");
  }
  // Index of the first event that starts with `prefix`, or -1.
  int IndexOf(std::string_view prefix) {
    auto events = pc.log().Events();
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }

  ResidentPc pc;
  pc::Micros start = 0;
  std::function<void()> schedule = [] {};
};

TEST_F(PopupTriggerTest, StartsFromTheTimerWhenDosIsFree) {
  schedule = [this] { pc.HotkeyIn(200 * kMs); };
  RunVictim([](pc::Runtime& rt) {
    Compute(rt, 1000);
    rt.Log("victim computed");
  });
  EXPECT_EQ(pc.Count("popup start RINGPICK indos 0 image ok"), 1);
  EXPECT_LT(IndexOf("popup start"), IndexOf("victim computed"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, StartsFromTheIdleInterruptWhileDosWaitsForALine) {
  // At the prompt InDOS is 1, so only interrupt 28h can start it.
  schedule = [this] {
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(3000 * kMs, "x", 0);
    pc.PressIn(3100 * kMs, "enter", 0);
  };
  RunVictim([](pc::Runtime& rt) {
    pc::FarPtr buffer = rt.DataAt(pc::Runtime::ProgramDataOffset());
    rt.memory().Write8(buffer, 10);
    rt.cpu().r.ds = buffer.segment;
    rt.cpu().r.dx = buffer.offset;
    rt.cpu().r.ax = 0x0A00;
    rt.cpu().Int(0x21);
    rt.Log("victim line " + std::to_string(rt.memory().Read8(buffer.Plus(1))));
  });
  EXPECT_EQ(pc.Count("popup start RINGPICK indos 1 image ok"), 1);
  EXPECT_TRUE(pc.Logged("victim line 1"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, WaitsWhileInDosIsTwoAndStartsOnceDosIsFree) {
  schedule = [this] { pc.HotkeyIn(200 * kMs); };
  RunVictim([this](pc::Runtime& rt) {
    pc::FarPtr inDos = pc.machine().Get<pc::Dos>().InDosAddress();
    rt.memory().Write8(inDos, 2);
    pc::Micros until = rt.cpu().Now() + 1500 * kMs;
    rt.cpu().Sti();
    while (rt.cpu().Now() < until) {
      rt.cpu().Int(0x28);
      rt.cpu().IdlePoll();
    }
    rt.memory().Write8(inDos, 0);
    rt.Log("victim dos free");
    Compute(rt, 500);
  });
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_GT(IndexOf("popup start RINGPICK indos 0 image ok"), IndexOf("victim dos free"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, HotkeyWithOneMoreShiftKeyReachesTheProgram) {
  schedule = [this] {
    pc.PressIn(200 * kMs, "d", pc::kModCtrl | pc::kModAlt | pc::kModLeftShift);
    pc.PressIn(1000 * kMs, "x", 0);
  };
  RunVictim(nullptr);
  EXPECT_EQ(pc.Count("popup start"), 0);
  EXPECT_TRUE(pc.Logged("victim key"));
  EXPECT_FALSE(pc.Logged("victim key 2D78"));
}

TEST_F(PopupTriggerTest, DoublePressGivesOnePopup) {
  // Both presses land between two timer ticks; the second finds the first
  // one pending and is swallowed.
  schedule = [this] {
    pc.HotkeyIn(200 * kMs);
    pc.HotkeyIn(209 * kMs);
  };
  RunVictim([](pc::Runtime& rt) { Compute(rt, 1500); });
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, LongDiskOperationLetsTheRequestExpire) {
  // 36 ticks are about two seconds; the disk takes three.
  pc.machine().Get<pc::Bios>().SetDiskDelay(3000 * kMs);
  schedule = [this] { pc.HotkeyIn(200 * kMs); };
  RunVictim([this](pc::Runtime& rt) {
    pc::Processor& cpu = rt.cpu();
    cpu.Sti();
    cpu.r.ax = 0x0201;
    cpu.r.cx = 0x0001;
    cpu.r.dx = 0x0080;
    pc::FarPtr buffer = rt.HeapOrg();
    cpu.r.es = buffer.segment;
    cpu.r.bx = buffer.offset;
    cpu.Int(0x13);
    rt.Log("victim disk done");
    Compute(rt, 500);
    rt.Log("victim second press");
    pc.HotkeyIn(10 * kMs);
    Compute(rt, 500);
  });
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_GT(IndexOf("popup start"), IndexOf("victim second press"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, CtrlCAndCtrlBreakDoNothingAndBreakCheckingComesBack) {
  schedule = [this] {
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(2000 * kMs, "x", 0);
  };
  pc.popup = [](ResidentPc::Popup& p) {
    pc::Processor& cpu = p.rt.cpu();
    cpu.r.ax = 0x3300;
    cpu.Int(0x21);
    p.rt.Log("popup break " + std::to_string(cpu.r.DL()));
    cpu.Int(0x1B);
    cpu.Int(0x23);
    p.rt.Log("popup survived break");
  };
  RunVictim([](pc::Runtime& rt) {
    pc::Processor& cpu = rt.cpu();
    cpu.r.ax = 0x3301;
    cpu.r.dx = 1;
    cpu.Int(0x21);
    cpu.r.ax = 0x0000;
    cpu.Int(0x16);
    cpu.r.ax = 0x3300;
    cpu.Int(0x21);
    rt.Log("victim break " + std::to_string(cpu.r.DL()));
  });
  EXPECT_TRUE(pc.Logged("popup break 0"));
  EXPECT_TRUE(pc.Logged("popup survived break"));
  EXPECT_TRUE(pc.Logged("popup end"));
  EXPECT_TRUE(pc.Logged("victim break 1"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, WriteToAWriteProtectedDriveGivesError150) {
  schedule = [this] {
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(2000 * kMs, "x", 0);
  };
  pc.popup = [](ResidentPc::Popup& p) {
    pc::DosResult created = p.rt.Create("A:\\NOTE.TXT", 0);
    uint16_t error = created.Error();
    if (created.Ok()) {
      pc::DosResult written = p.rt.Write(created.ax, p.rt.DataAt(0), 16);
      error = written.Error();
      p.rt.Close(created.ax);
    }
    p.rt.Log("popup write error " + std::to_string(error));
  };
  RunVictim(nullptr);
  EXPECT_TRUE(pc.Logged("popup write error 150"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST_F(PopupTriggerTest, ADirectorySearchInThePopupLeavesTheProgramsTransferAreaAlone) {
  // The interrupted program's disk transfer area lies outside the memory
  // the pop-up swaps, so a search that wrote there would stay there.
  const pc::FarPtr programDta{0x1000, 0xB800};
  schedule = [this] {
    pc.HotkeyIn(200 * kMs);
    pc.PressIn(2000 * kMs, "x", 0);
  };
  pc.popup = [](ResidentPc::Popup& p) {
    pc::DosResult found = p.rt.FindFirst("C:\\VICTIM.EXE", 0);
    std::string name;
    pc::Linear at = p.rt.GetDta().ToLinear() + 0x1E;
    for (uint8_t c; (c = p.rt.memory().Read8(at)) != 0; ++at) name += static_cast<char>(c);
    p.rt.Log("popup found " + std::string(found.Ok() ? name : "nothing"));
  };
  RunVictim([&](pc::Runtime& rt) {
    rt.memory().Fill(programDta.ToLinear(), 128, 0xA5);
    rt.SetDta(programDta);
    rt.cpu().r.ax = 0x0000;
    rt.cpu().Int(0x16);
    bool kept = rt.GetDta() == programDta;
    for (pc::Linear a = 0; a < 128; ++a)
      kept = kept && rt.memory().Read8(programDta.ToLinear() + a) == 0xA5;
    rt.Log(kept ? "victim dta kept" : "victim dta changed");
  });
  EXPECT_TRUE(pc.Logged("popup found VICTIM.EXE"));
  EXPECT_TRUE(pc.Logged("victim dta kept"));
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST(CriticalErrorPopupTest, WaitsWhileTheCriticalErrorFlagIsSetAndStartsOnceItClears) {
  // DOS 3.30 keeps the flag in a byte of its own, below InDOS; a program
  // inside its critical-error handler has InDOS 0 and the flag set. The
  // request waits longer than it would take to expire: DOS alone being busy
  // does not count it down.
  pc::MachineConfig config;
  config.dosMajor = 3;
  config.dosMinor = 30;
  ResidentPc pc(Medium::Ems, config);
  pc.victim = [&](pc::Runtime& rt) {
    pc::Memory& m = rt.memory();
    pc::FarPtr flag = pc.machine().Get<pc::Dos>().CriticalErrorAddress();
    m.Write8(flag, 1);
    Compute(rt, 3000);
    m.Write8(flag, 0);
    rt.Log("victim critical error over");
    Compute(rt, 500);
  };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc.HotkeyIn(200 * kMs);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  auto events = pc.log().Events();
  auto over = std::find(events.begin(), events.end(), "victim critical error over");
  auto popup = std::find_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.starts_with("popup start"); });
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_TRUE(over < popup);
  EXPECT_TRUE(pc.Logged("victim ok"));
}

TEST(MousePopupTest, CursorHiddenAndEventHandlerOffDuringThePopupThenBothBack) {
  pc::MachineConfig config;
  config.mouse = true;
  ResidentPc pc(Medium::Ems, config);
  bool hiddenInPopup = false, handlerOffInPopup = false;
  int handlerCalls = 0, callsInPopup = -1;
  auto click = [&] {
    auto& mouse = pc.machine().Get<pc::MouseDriver>();
    mouse.Move(80, 40, 0);
    mouse.Move(80, 40, 1);
  };
  pc.popup = [&](ResidentPc::Popup&) {
    auto& mouse = pc.machine().Get<pc::MouseDriver>();
    hiddenInPopup = !mouse.CursorShown();
    handlerOffInPopup = mouse.EventMask() == 0 && mouse.EventHandler().IsNull();
    // A click on the pop-up does not reach the program beneath it.
    const int before = handlerCalls;
    click();
    pc.machine().cpu().Sti();
    callsInPopup = handlerCalls - before;
  };
  pc.victim = [&](pc::Runtime& rt) {
    pc::Processor& cpu = rt.cpu();
    const pc::FarPtr handler{0x0E00, rt.Psp()};  // clear of its own code
    rt.RegisterCode(handler, "victim mouse handler", [&](pc::Processor&) { ++handlerCalls; });
    cpu.r.ax = 0x0001;
    cpu.Int(0x33);
    cpu.r.ax = 0x0014;
    cpu.r.cx = 0x001F;
    cpu.r.es = handler.segment;
    cpu.r.dx = handler.offset;
    cpu.Int(0x33);
    cpu.r.ax = 0x0000;
    cpu.Int(0x16);
  };
  pc.host = [&](pc::Runtime& rt) {
    ResidentPc::Exec(rt, "POPTSR", "");
    pc.HotkeyIn(200 * kMs);
    pc.machine().scheduler().In(1500 * kMs, click);
    pc.PressIn(2000 * kMs, "x", 0);
    ResidentPc::Exec(rt, "VICTIM", "");
  };
  EXPECT_EQ(pc.Run(), "");
  EXPECT_EQ(pc.Count("popup start"), 1);
  EXPECT_TRUE(hiddenInPopup);
  EXPECT_TRUE(handlerOffInPopup);
  EXPECT_EQ(callsInPopup, 0);
  EXPECT_GE(handlerCalls, 1) << "the program's handler is called again after the pop-up";
  auto& mouse = pc.machine().Get<pc::MouseDriver>();
  EXPECT_TRUE(mouse.CursorShown());
  EXPECT_EQ(mouse.EventMask(), 0x001F);
  EXPECT_EQ(mouse.EventHandler().offset, 0x0E00);
}

}  // namespace
}  // namespace ringpick::testing
