// Host exceptions that end or restart what the simulated machine is doing.
// They cross simulated code on the host stack, the way a crash or a reset
// abandons whatever the processor was running.
#pragma once

#include <stdexcept>
#include <string>

namespace pc {

// The simulated program did something that would crash a real PC (a call to
// an address without code, a host stack that grows without end). Reported as
// a machine fault, never a host crash.
class MachineFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ctrl+Alt+Del or a reset: the machine boots again.
class MachineReboot : public std::exception {
 public:
  const char* what() const noexcept override { return "reboot"; }
};

// The host asks the machine to stop (the front end's quit key, a script's
// quit, the last shell exiting).
class MachineStop : public std::exception {
 public:
  explicit MachineStop(int exitCode) : exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }
  const char* what() const noexcept override { return "stop"; }

 private:
  int exitCode_;
};

}  // namespace pc
