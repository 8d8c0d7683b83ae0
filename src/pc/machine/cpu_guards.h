// Bookkeeping the CPU context keeps right across host exceptions (a
// program's end, a fault, a reboot abandoning the code in between).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pc/machine/cpu.h"

namespace pc {

namespace cpu_detail {

// Keeps the nesting count right when a host exception (program end, fault,
// reboot) abandons the code in between.
class NestingGuard {
 public:
  NestingGuard(int& n, Cpu& cpu) : n_(n) {
    if (++n_ > Cpu::kMaxNesting) {
      --n_;
      cpu.Fault("calls nested too deeply (runaway recursion)");
    }
  }
  ~NestingGuard() { --n_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& n_;
};

// Pushes onto one of the CPU's bookkeeping stacks for the length of a call,
// and drops it again however the call ends.
template <class T>
class StackGuard {
 public:
  StackGuard(std::vector<T>& stack, T item) : stack_(stack), size_(stack.size()) {
    stack_.push_back(std::move(item));
  }
  ~StackGuard() { stack_.resize(size_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  std::vector<T>& stack_;
  size_t size_;
};

constexpr uint16_t kInterruptFrameBytes = 6;
constexpr uint16_t kFarCallFrameBytes = 4;

}  // namespace cpu_detail

}  // namespace pc
