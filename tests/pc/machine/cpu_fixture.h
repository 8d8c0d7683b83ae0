// The CPU context on its own, for the machine's tests: memory, time, ports,
// a code map and a one-line interrupt controller, with a stack at 0900:1000.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "pc/machine/cpu.h"

namespace pc {

// A bare 8259 stand-in: one request line, one vector.
class OneLinePic : public InterruptController {
 public:
  bool HasRequest() const override { return pending && !inService; }
  uint8_t Acknowledge() override {
    pending = false;
    inService = true;
    return vector;
  }
  bool pending = false;
  bool inService = false;
  uint8_t vector = 0x08;
};

class CpuFixture : public ::testing::Test {
 protected:
  CpuFixture() : code(memory), log(scheduler), cpu(memory, scheduler, io, code, log) {
    cpu.r.ss = 0x0900;
    cpu.r.sp = 0x1000;
    cpu.SetInterruptController(&pic);
  }

  void Bytes(FarPtr at, std::initializer_list<uint8_t> bytes) {
    memory.CopyIn(at.ToLinear(), std::vector<uint8_t>(bytes));
  }
  // A C++ entry at `at`, which the vector points at.
  void CppHandler(uint8_t vector, FarPtr at, CodeFn fn) {
    code.Register(at, "handler", std::move(fn));
    memory.SetVector(vector, at);
  }

  Memory memory;
  Scheduler scheduler;
  IoBus io;
  CodeMap code;
  EventLog log;
  Cpu cpu;
  OneLinePic pic;
};

}  // namespace pc
