#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/board/machine.h"
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc {
namespace {

struct StayedResident {
  uint8_t code;
  uint16_t paragraphs;
};

// HOOKTSR started by hand as DOS would start it, over a stand-in for the
// few DOS functions it calls, and "BIOS" handlers it can chain to.
class HookTsrTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kPsp = 0x2000;

  HookTsrTest() : programSpec(programs::HookTsrProgramSpec()) {
    m.code().Register(kDos, "stand-in DOS", [this](Cpu& cpu) { Dos(cpu); });
    m.memory().SetVector(0x21, kDos);
    uint16_t load = kPsp + 0x10;
    uint16_t ss = static_cast<uint16_t>(load + programSpec.loadParagraphs);
    m.memory().Write16(Linear{kPsp} * 16 + 2,
                       static_cast<uint16_t>(ss + programSpec.stackBytes / 16));
    m.cpu().r.ss = ss;
    m.cpu().r.sp = programSpec.stackBytes;
  }

  void Dos(Cpu& cpu) {
    Regs& r = cpu.r;
    switch (r.AH()) {
      case 0x25:
        m.memory().SetVector(r.AL(), FarPtr{r.dx, r.ds});
        break;
      case 0x35: {
        FarPtr v = m.memory().Vector(r.AL());
        r.bx = v.offset;
        r.es = v.segment;
        break;
      }
      case 0x30:
        r.ax = 0x1606;
        break;
      case 0x40:
        for (uint16_t i = 0; i < r.cx; ++i) {
          output.push_back(static_cast<char>(m.memory().Read8(FarPtr{r.dx, r.ds}.Plus(i))));
        }
        r.ax = r.cx;
        break;
      case 0x31:
        throw StayedResident{r.AL(), r.dx};
      case 0x4C:
        throw r.AL();
      default:
        r.SetCarry(true);
    }
  }

  void Tail(const std::string& tail) {
    Linear t = Linear{kPsp} * 16 + 0x80;
    m.memory().Write8(t, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i)
      m.memory().Write8(t + 1 + i, static_cast<uint8_t>(tail[i]));
    m.memory().Write8(t + 1 + tail.size(), '\r');
  }

  // A handler of the "BIOS" that counts calls and answers AX + 1.
  void BiosHandler(uint8_t vector, uint16_t offset) {
    FarPtr at = MakeFar(0xF000, offset);
    m.code().Register(at, "bios", [this, vector](Cpu& cpu) {
      calls.push_back(vector);
      cpu.r.ax = static_cast<uint16_t>(cpu.r.ax + 1);
    });
    m.memory().SetVector(vector, at);
  }

  StayedResident Run(const std::string& tail) {
    Tail(tail);
    auto program = programSpec.create(ProgramRun{m, kPsp, kPsp + 0x10, "C:\\HOOKTSR.EXE"});
    try {
      program->Main();
    } catch (const StayedResident& s) {
      kept = std::move(program);
      return s;
    } catch (uint8_t code) {
      exitCode = code;
      return {code, 0};
    }
    ADD_FAILURE() << "HOOKTSR returned";
    return {};
  }

  const FarPtr kDos = MakeFar(0xF000, 0x0100);
  Machine m;
  ProgramSpec programSpec;
  std::unique_ptr<Program> kept;
  std::string output;
  std::vector<uint8_t> calls;
  int exitCode = -1;
};

TEST_F(HookTsrTest, HandlersChainToThePreviousOnesAndStayInTheKeptMemory) {
  BiosHandler(0x16, 0x0200);
  BiosHandler(0x08, 0x0300);
  FarPtr before16 = m.memory().Vector(0x16);

  StayedResident s = Run(" 16 08h");

  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(output, "HOOKTSR stays resident, hooking interrupts 16h 08h.\r\n");
  FarPtr hook = m.memory().Vector(0x16);
  EXPECT_NE(hook, before16);
  Linear keptEnd = (Linear{kPsp} + s.paragraphs) * 16;
  EXPECT_GE(hook.ToLinear(), Linear{kPsp} * 16);
  EXPECT_LT(hook.ToLinear(), keptEnd);
  EXPECT_LT(s.paragraphs,
            programSpec.loadParagraphs + 0x10 + programSpec.stackBytes / 16);  // the stack goes

  m.cpu().r.ax = 0x1000;
  m.cpu().Int(0x16);
  m.cpu().Int(0x08);

  EXPECT_EQ(calls, (std::vector<uint8_t>{0x16, 0x08}));
  EXPECT_EQ(m.cpu().r.ax, 0x1002);
}

TEST_F(HookTsrTest, HookingARunTimeVectorChainsToWhatWasThereBeforeTheProgram) {
  BiosHandler(0x24, 0x0400);

  Run(" 24");

  m.cpu().r.ax = 0;
  m.cpu().Int(0x24);
  EXPECT_EQ(calls, std::vector<uint8_t>{0x24});  // not the run time's own answer
  for (uint8_t v : kRuntimeVectors) {
    if (v != 0x24) {
      EXPECT_EQ(m.memory().Vector(v), FarPtr{}) << int(v);
    }
  }
}

TEST_F(HookTsrTest, AnEmptyVectorGetsAPlainReturn) {
  Run(" 60");

  m.cpu().r.ax = 0x1234;
  m.cpu().Int(0x60);

  EXPECT_EQ(m.cpu().r.ax, 0x1234);
}

TEST_F(HookTsrTest, BadNumberEndsWithoutStayingResident) {
  Run(" 16 XY");

  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(output, "Invalid interrupt number - XY\r\n");
  EXPECT_EQ(m.memory().Vector(0x16), FarPtr{});
}

}  // namespace
}  // namespace pc
