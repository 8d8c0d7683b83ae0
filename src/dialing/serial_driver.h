// The interrupt-driven serial port driver: one 8250/16450 UART on COM1 to
// COM4, a receive ring and a transmit ring per open port, filled and emptied
// by the port's interrupt handler; non-blocking foreground operations; an exit
// hook that closes every port still open when the program ends.
//
// The port table, the records, the rings and the handler's own stack all
// live in the program's memory (DialState and the heap).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/dial_state.h"
#include "base/program_data.h"
#include "pc/runtime/runtime.h"

namespace ringpick {

struct SerialHardware {
  uint16_t base;
  uint8_t irq;
  uint8_t maskBit;
  uint8_t vector;
};

// Fixed: the BIOS's list of serial ports is not consulted.
inline constexpr SerialHardware kSerialHardware[4] = {
    {0x3F8, 4, 0x10, 0x0C}, {0x2F8, 3, 0x08, 0x0B}, {0x3E8, 4, 0x10, 0x0C}, {0x2E8, 3, 0x08, 0x0B}};

inline constexpr uint16_t kHandlerStackBytes = 514;
inline constexpr int16_t kMinReceiveSize = 128;
inline constexpr int16_t kMinTransmitSize = 64;

// At program start: empties the port table, registers the interrupt handler
// entries and chains CloseAllSerialPorts into the exit procedures.
void InitSerialDriver(pc::Runtime& rt);

bool OpenSerialPort(pc::Runtime& rt, int port, uint16_t baud, char parity, int dataBits,
                    int stopBits, int16_t receiveSize, int16_t transmitSize);
// Drops DTR and RTS, which hangs the modem up; a port that is not open is
// left alone.
void CloseSerialPort(pc::Runtime& rt, int port);
// Never waits: false with 0xFF on an empty ring, false with `byte` unchanged
// on a port that is not open.
bool GetReceivedByte(pc::Runtime& rt, int port, uint8_t& byte);
bool PutByte(pc::Runtime& rt, int port, uint8_t byte);
// The number of bytes queued from the front of `bytes`; -1 for an empty
// block, 0 on a port that is not open.
int16_t SendBlock(pc::Runtime& rt, int port, std::string_view bytes);
void CloseAllSerialPorts(pc::Runtime& rt);

// The open port's record, or nil.
pc::FarPtr SerialPortRecord(pc::Runtime& rt, int port);

}  // namespace ringpick
