// One simulated PC: the core (memory, CPU, time, ports, code map, event log)
// and the components that the board wires to it.
//
// Components are added by the wiring functions of their own folders
// (wiring.h) and found by type, so a new device needs no change here. To the
// programs it runs the machine is only their platform (program_platform.h).
#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "pc/board/machine_config.h"
#include "pc/machine/code_map.h"
#include "pc/machine/cpu.h"
#include "pc/machine/event_log.h"
#include "pc/machine/io_bus.h"
#include "pc/machine/memory.h"
#include "pc/machine/program_platform.h"
#include "pc/machine/scheduler.h"

namespace pc {

class Machine;

class Component {
 public:
  virtual ~Component() = default;
  // Sets every power-on value: at the first boot and at every reboot, in the
  // order the components were added.
  virtual void PowerOn() {}
};

// A component that keeps a run's instance alive while the run's code is
// registered (the program registry).
class ProgramKeeper {
 public:
  virtual std::shared_ptr<void> KeepAliveFor(uint16_t psp) const = 0;

 protected:
  ~ProgramKeeper() = default;
};

class Machine final : public ProgramPlatform {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  Memory& memory() override { return memory_; }
  Scheduler& scheduler() { return scheduler_; }
  IoBus& io() { return io_; }
  CodeMap& code() { return code_; }
  EventLog& log() { return log_; }
  Cpu& cpu() override { return cpu_; }

  // The platform's side of a program's run time: its code goes on the code
  // map kept alive by the program keeper, its lines into the event log.
  void RegisterProgramCode(FarPtr at, std::string name, ProgramCode code, uint16_t psp) override;
  void Log(std::string_view line) override;
  // The wiring hands over the keeper once it is on the board (WirePrograms);
  // without one, a run's code keeps no instance alive.
  void SetProgramKeeper(const ProgramKeeper& keeper) { keeper_ = &keeper; }

  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    byType_[std::type_index(typeid(T))] = c.get();
    components_.push_back(std::move(c));
    return ref;
  }
  template <class T>
  T* Find() {
    auto it = byType_.find(std::type_index(typeid(T)));
    return it == byType_.end() ? nullptr : static_cast<T*>(it->second);
  }
  template <class T>
  T& Get() {
    T* c = Find<T>();
    if (!c) throw std::logic_error(std::string("machine has no ") + typeid(T).name());
    return *c;
  }

  // What runs once the components are powered on (DOS starts its shell).
  void SetBoot(std::function<void(Machine&)> boot) { boot_ = std::move(boot); }

  // Powers on and runs the boot step; Ctrl+Alt+Del boots again. Returns the
  // code of the MachineStop that ended the run. A machine fault (already in
  // the event log) propagates to the caller.
  int Run();
  // Powers on without booting (tests that drive the machine by hand).
  void PowerOn();

 private:
  MachineConfig config_;
  Memory memory_;
  Scheduler scheduler_;
  IoBus io_;
  CodeMap code_;
  EventLog log_;
  Cpu cpu_;
  std::vector<std::unique_ptr<Component>> components_;
  std::unordered_map<std::type_index, Component*> byType_;
  std::function<void(Machine&)> boot_;
  const ProgramKeeper* keeper_ = nullptr;
};

}  // namespace pc
