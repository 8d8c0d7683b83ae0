// The dialer's side of the dialogue with a Hayes-compatible modem: the few AT
// commands it queues, the reader of the first reply after a dial, how that
// reply is classed, and the reply lines watched afterwards. Commands only
// queue bytes; nothing here empties the receive ring, so the modem's echoes
// and earlier replies stay queued in front of later replies, and a watch pass
// takes no more than it looks at.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/program_data.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/short_string.h"

namespace ringpick {

inline constexpr size_t kCommandTextCapacity = 20;
// The modem port's receive and transmit rings.
inline constexpr int16_t kRingBytes = 2048;

bool ModemVerboseResults(pc::Runtime& rt, int port);  // "ATV1" CR
bool ModemResultsOn(pc::Runtime& rt, int port);       // "ATQ0" CR
bool ModemToneDialing(pc::Runtime& rt, int port);     // "ATT" CR
// "ATD", the number and a CR, at most 20 characters; false for an empty
// number or when not every byte was queued.
bool ModemDial(pc::Runtime& rt, int port, std::string_view number);
// The modem's first reply as a number: -1 when nothing came in time, 0 for a
// reply that is not a whole number.
int16_t ReadModemResult(pc::Runtime& rt, int port);

// The DOS date and time packed into 32 bits (two-second units).
int32_t ClockNow(pc::Runtime& rt);
int32_t ClockLater(pc::Runtime& rt, uint16_t units);
bool ClockBefore(pc::Runtime& rt, int32_t value);
int32_t PackDosClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                     uint8_t second);

enum class ResultClass { GoAhead, Ringing, NoCarrier, NoDialTone, NotResponding };
ResultClass ClassifyResult(int16_t result);

// The reply lines that end the watch after a dial: BUSY, NO CARRIER, and the
// failures a real modem reports once it gives up (NO DIALTONE, and NO ANSWER
// or ERROR, both shown as no carrier).
enum class WatchedLine { None, Busy, Disconnected, NoDialTone, CallFailed };
// Feeds one received byte to the watched reply line; says what the line was
// when the byte closed it.
WatchedLine WatchReplyByte(pc::String255& line, uint8_t byte);
// Empties the reply line before a dial's watch, so a line an earlier call
// left cut off cannot join the first line of this one ("NO CA" and "BUSY").
void StartWatch(pc::Runtime& rt);
// One watch pass: takes every byte the modem sent since the last pass, in
// order, into the dial state's reply line, up to the first line that ends
// the watch; what follows that line stays queued for the next reader.
WatchedLine TakeWatchedReplies(pc::Runtime& rt, int port);

// The reply text read as a signed decimal number, leading spaces skipped; 0
// for anything that is not a whole number of 16 bits.
int16_t ReplyValue(std::string_view text);

}  // namespace ringpick
