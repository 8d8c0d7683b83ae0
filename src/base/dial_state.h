// What the dialing modules keep in the data segment: the serial driver's
// port table and its exit hook's link, the modem command text, the dial
// sequence's state, and the configuration module's path. Plain bytes, so it
// travels with the image when the image is swapped out.
#pragma once

#include <cstdint>

#include "pc/machine/records.h"
#include "pc/runtime/short_string.h"

namespace ringpick {

// One open serial port, taken from the heap at open and given back at close.
// Ring positions are far pointers into their rings.
struct SerialPort {
  pc::FarPtrField previousHandler;  // the port's vector before open
  pc::Le16 base;                    // UART I/O address
  uint8_t vector;
  uint8_t maskBit;          // the IRQ's bit in the controller's mask register
  uint8_t transmitterIdle;  // boolean: the UART asked for a byte and got none
  pc::FarPtrField receiveBuffer;
  pc::Le16 receiveSize;
  pc::Le16 receiveCount;
  pc::FarPtrField receiveWrite;
  pc::FarPtrField receiveRead;
  pc::FarPtrField receiveEnd;
  pc::FarPtrField transmitBuffer;
  pc::Le16 transmitSize;
  pc::Le16 transmitCount;
  pc::FarPtrField transmitWrite;
  pc::FarPtrField transmitRead;
  pc::FarPtrField transmitEnd;
  pc::FarPtrField interruptedStack;  // SS:SP the handler broke into
  pc::FarPtrField handlerStackTop;   // top of the handler's own 514-byte block
};

static_assert(pc::MemoryRecord<SerialPort>);

inline constexpr int kPortTableSlots = 15;

struct DialState {
  // Serial driver.
  pc::FarPtrField portTable[kPortTableSlots];  // slot n-1 for port n; nil when closed
  pc::FarPtrField savedExitProc;               // the exit chain before CloseAllSerialPorts
  // Modem dialogue: the last command built.
  pc::ShortString<20> commandText;
  // Dial sequence.
  pc::String255 numberText;
  uint8_t receivedChar;
  pc::Le16 resultCode;  // signed
  pc::String255 replyLine;
  // Configuration file: where RINGPICK.CFG was looked for.
  pc::String255 configPath;
};

static_assert(pc::MemoryRecord<DialState>);

}  // namespace ringpick
