// The standard PC: each folder wires its own components into the machine.
#pragma once

#include <vector>

#include "pc/board/machine.h"
#include "pc/runtime/program.h"

namespace pc {

class ProgramRegistry;

// Builds the whole PC as `config` says, carrying `programs` (the front end
// chooses them: console/ringpick_pc.h).
std::unique_ptr<Machine> BuildStandardMachine(const MachineConfig& config,
                                              std::vector<ProgramSpec> programs);

// One per owner, called in this order by BuildStandardMachine.
void WireDevices(Machine& m);         // pic, pit, speaker, keyboard controller, video
void WireBios(Machine& m);            // BIOS data area and services
void WireSerial(Machine& m);          // UARTs and their lines
void WireMemoryManagers(Machine& m);  // EMS, XMS, mouse, network shell
void WireDos(Machine& m);             // DOS kernel, drives; sets the boot step
// The program registry, handed to the machine as the keeper of runs.
ProgramRegistry& WirePrograms(Machine& m, std::vector<ProgramSpec> programs);

}  // namespace pc
