// The standard PC: each folder wires its own components into the machine.
#pragma once

#include "pc/board/machine.h"

namespace pc {

// Builds the whole PC that ringpick-pc runs, as `config` says.
std::unique_ptr<Machine> BuildStandardMachine(const MachineConfig& config);

// One per owner, called in this order by BuildStandardMachine.
void WireDevices(Machine& m);         // pic, pit, speaker, keyboard controller, video
void WireBios(Machine& m);            // BIOS data area and services
void WireSerial(Machine& m);          // UARTs and their lines
void WireMemoryManagers(Machine& m);  // EMS, XMS, mouse, network shell
void WireDos(Machine& m);             // DOS kernel, drives; sets the boot step
void WirePrograms(Machine& m);        // built-in programs and the default drive

}  // namespace pc
