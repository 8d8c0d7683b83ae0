#include "dialing/serial_driver.h"

#include "dialing/entry_context.h"

namespace ringpick {

namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;

enum UartReg : uint16_t { kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6 };

DialState& State(pc::Runtime& rt) {
  return rt.memory().Ref<DialState>(DialStateAddress(rt));
}

pc::FarPtr Slot(DialState& s, int port) {
  if (port < 1 || port > kPortTableSlots) return {};
  return s.portTable[port - 1];
}

// One step forward in a ring, back to its start at the end.
pc::FarPtr Advance(pc::FarPtr p, pc::FarPtr start, pc::FarPtr end) {
  p = p.Plus(1);
  return p.ToLinear() >= end.ToLinear() ? start : p;
}

void EmptyRings(SerialPort& rec) {
  rec.receiveCount = 0;
  rec.transmitCount = 0;
  rec.receiveWrite = rec.receiveBuffer;
  rec.receiveRead = rec.receiveBuffer;
  rec.transmitWrite = rec.transmitBuffer;
  rec.transmitRead = rec.transmitBuffer;
}

// Called with interrupts disabled, only while bytes are queued.
void StartTransmitter(pc::Processor& cpu, SerialPort& rec) {
  pc::Memory& mem = cpu.memory();
  uint8_t byte = mem.Read8(pc::FarPtr(rec.transmitRead));
  rec.transmitterIdle = 0;
  rec.transmitCount -= 1;
  rec.transmitRead = Advance(rec.transmitRead, rec.transmitBuffer, rec.transmitEnd);
  cpu.Out(rec.base, byte);
}

// The line format byte, or -1 when the format is not one the UART takes.
int FormatByte(uint16_t baud, char parity, int dataBits, int stopBits) {
  int parityBits;
  switch (parity) {
    case 'N':
      parityBits = 0x00;
      break;
    case 'O':
      parityBits = 0x08;
      break;
    case 'E':
      parityBits = 0x18;
      break;
    case 'M':
      parityBits = 0x28;
      break;
    case 'S':
      parityBits = 0x38;
      break;
    default:
      return -1;
  }
  if (dataBits < 5 || dataBits > 8 || (stopBits != 1 && stopBits != 2) || baud == 0) return -1;
  return parityBits | (dataBits - 5) | (stopBits == 2 ? 0x04 : 0x00);
}

// The service routine all four entries share. It reaches its record through
// the program's data segment; it takes nothing from the heap and calls
// neither DOS nor the BIOS.
void ServePort(pc::Processor& cpu, pc::FarPtr dialState, uint16_t dataSegment, int port) {
  pc::Memory& mem = cpu.memory();
  pc::Regs& r = cpu.r;
  const uint16_t saved[] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es};
  for (uint16_t v : saved) cpu.Push16(v);
  r.ds = dataSegment;

  pc::FarPtr recAt = mem.Ref<DialState>(dialState).portTable[port - 1];
  if (!recAt.IsNull()) {
    SerialPort& rec = mem.Ref<SerialPort>(recAt);
    rec.interruptedStack = r.StackTop();
    pc::FarPtr top = rec.handlerStackTop;
    r.ss = top.segment;
    r.sp = top.offset;

    uint16_t base = rec.base;
    uint8_t iir = cpu.In(base + kIir);
    while ((iir & 0x01) == 0) {
      cpu.Sti();
      switch (iir & 0x06) {
        case 0x00:
          cpu.In(base + kMsr);
          break;
        case 0x02:
          rec.transmitterIdle = 1;
          if (static_cast<int16_t>(rec.transmitCount) > 0) StartTransmitter(cpu, rec);
          break;
        case 0x04: {
          uint8_t byte = cpu.In(base + kData);
          if (static_cast<int16_t>(rec.receiveCount) < static_cast<int16_t>(rec.receiveSize)) {
            mem.Write8(pc::FarPtr(rec.receiveWrite), byte);
            rec.receiveCount += 1;
            rec.receiveWrite = Advance(rec.receiveWrite, rec.receiveBuffer, rec.receiveEnd);
          }
          break;
        }
        case 0x06:
          cpu.In(base + kLsr);
          break;
      }
      iir = cpu.In(base + kIir);
    }
    cpu.Cli();
    cpu.Out(kPicCommand, kEndOfInterrupt);
    pc::FarPtr back = rec.interruptedStack;
    r.ss = back.segment;
    r.sp = back.offset;
  } else {
    // A line left raised with no port open: acknowledge it and go.
    cpu.Cli();
    cpu.Out(kPicCommand, kEndOfInterrupt);
  }
  r.es = cpu.Pop16();
  r.ds = cpu.Pop16();
  r.bp = cpu.Pop16();
  r.di = cpu.Pop16();
  r.si = cpu.Pop16();
  r.dx = cpu.Pop16();
  r.cx = cpu.Pop16();
  r.bx = cpu.Pop16();
  r.ax = cpu.Pop16();
}

void GiveBack(pc::Runtime& rt, pc::FarPtr block, uint16_t bytes) {
  if (!block.IsNull()) rt.FreeMem(block, bytes);
}

// Takes `bytes` from the heap after checking that it can supply them.
pc::FarPtr Take(pc::Runtime& rt, uint16_t bytes) {
  if (rt.MaxAvail() < bytes) return {};
  return rt.GetMem(bytes);
}

void ReleaseRecord(pc::Runtime& rt, pc::FarPtr recAt) {
  SerialPort& rec = rt.memory().Ref<SerialPort>(recAt);
  GiveBack(rt, rec.receiveBuffer, rec.receiveSize);
  GiveBack(rt, rec.transmitBuffer, rec.transmitSize);
  if (!rec.handlerStackTop.IsNull()) {
    GiveBack(rt, pc::FarPtr(rec.handlerStackTop).Plus(static_cast<uint16_t>(-kHandlerStackBytes)),
             kHandlerStackBytes);
  }
}

}  // namespace

void InitSerialDriver(pc::Runtime& rt) {
  DialState& s = State(rt);
  for (auto& slot : s.portTable) slot = pc::FarPtr{};

  pc::FarPtr dialState = DialStateAddress(rt);
  uint16_t ds = rt.DataSegment();
  for (int port = 1; port <= 4; ++port) {
    uint16_t at = static_cast<uint16_t>(dialing_entry::kSerialHandler + 0x10 * (port - 1));
    rt.RegisterCode(
        CodeAddress(rt, at), "ringpick: serial interrupt handler " + std::to_string(port),
        [dialState, ds, port](pc::Processor& cpu) { ServePort(cpu, dialState, ds, port); });
  }

  ProgramRef program = ProgramRef::Of(rt);
  pc::FarPtr hook = CodeAddress(rt, dialing_entry::kCloseAllSerialPorts);
  rt.RegisterCode(hook, "ringpick: CloseAllSerialPorts", [program](pc::Processor&) {
    pc::Runtime c(program.link, program.psp, program.dataSegment, program.dataBytes);
    // Unlink first, so the chain goes on with the hooks registered earlier.
    c.SetExitProc(State(c).savedExitProc);
    CloseAllSerialPorts(c);
  });
  s.savedExitProc = rt.ExitProc();
  rt.SetExitProc(hook);
}

pc::FarPtr SerialPortRecord(pc::Runtime& rt, int port) {
  return Slot(State(rt), port);
}

bool OpenSerialPort(pc::Runtime& rt, int port, uint16_t baud, char parity, int dataBits,
                    int stopBits, int16_t receiveSize, int16_t transmitSize) {
  if (port < 1 || port > 4) return false;
  const SerialHardware& hw = kSerialHardware[port - 1];
  pc::Memory& mem = rt.memory();
  pc::Processor& cpu = rt.cpu();

  pc::FarPtr recAt = Take(rt, sizeof(SerialPort));
  if (recAt.IsNull()) return false;
  {
    SerialPort& rec = mem.Ref<SerialPort>(recAt);
    rec = SerialPort{};
    rec.base = hw.base;
    rec.maskBit = hw.maskBit;
    rec.vector = hw.vector;
  }
  auto fail = [&] {
    ReleaseRecord(rt, recAt);
    rt.FreeMem(recAt, sizeof(SerialPort));
    return false;
  };
  if (receiveSize < kMinReceiveSize || transmitSize < kMinTransmitSize) return fail();

  pc::FarPtr rx = Take(rt, static_cast<uint16_t>(receiveSize));
  if (rx.IsNull()) return fail();
  mem.Ref<SerialPort>(recAt).receiveBuffer = rx;
  mem.Ref<SerialPort>(recAt).receiveSize = static_cast<uint16_t>(receiveSize);
  pc::FarPtr tx = Take(rt, static_cast<uint16_t>(transmitSize));
  if (tx.IsNull()) return fail();
  mem.Ref<SerialPort>(recAt).transmitBuffer = tx;
  mem.Ref<SerialPort>(recAt).transmitSize = static_cast<uint16_t>(transmitSize);
  pc::FarPtr stack = Take(rt, kHandlerStackBytes);
  if (stack.IsNull()) return fail();

  SerialPort& rec = mem.Ref<SerialPort>(recAt);
  rec.handlerStackTop = stack.Plus(kHandlerStackBytes);
  rec.receiveEnd = rx.Plus(static_cast<uint16_t>(receiveSize));
  rec.transmitEnd = tx.Plus(static_cast<uint16_t>(transmitSize));
  EmptyRings(rec);
  rec.transmitterIdle = 1;

  int format = FormatByte(baud, parity, dataBits, stopBits);
  if (format < 0) return fail();

  // The record is in its slot before the vector points at the handler, so
  // the handler never runs without it.
  cpu.Cli();
  State(rt).portTable[port - 1] = recAt;
  rec.previousHandler = rt.GetVector(hw.vector);
  rt.SetVector(hw.vector, CodeAddress(rt, static_cast<uint16_t>(dialing_entry::kSerialHandler +
                                                                0x10 * (port - 1))));

  cpu.Cli();
  cpu.Out(kPicMask, cpu.In(kPicMask) | hw.maskBit);
  cpu.Out(hw.base + kIer, 0);
  cpu.Out(hw.base + kIer, 0);
  cpu.Out(hw.base + kLcr, 0x80);
  uint16_t divisor = static_cast<uint16_t>(115200u / baud);
  cpu.Out(hw.base + kData, static_cast<uint8_t>(divisor));
  cpu.Out(hw.base + kIer, static_cast<uint8_t>(divisor >> 8));
  cpu.Out(hw.base + kLcr, static_cast<uint8_t>(format));
  cpu.Out(hw.base + kMcr, 0x0B);
  cpu.Out(hw.base + kIer, 0x0F);
  cpu.Out(hw.base + kIer, 0x0F);
  cpu.Out(kPicMask, cpu.In(kPicMask) & static_cast<uint8_t>(~hw.maskBit));
  cpu.Sti();

  cpu.In(hw.base + kLsr);
  cpu.In(hw.base + kMsr);
  cpu.In(hw.base + kData);
  cpu.In(hw.base + kIir);

  cpu.Cli();
  EmptyRings(mem.Ref<SerialPort>(recAt));
  cpu.Sti();
  return true;
}

void CloseSerialPort(pc::Runtime& rt, int port) {
  pc::FarPtr recAt = Slot(State(rt), port);
  if (recAt.IsNull()) return;
  pc::Processor& cpu = rt.cpu();
  SerialPort& rec = rt.memory().Ref<SerialPort>(recAt);
  cpu.Cli();
  cpu.Out(rec.base + kMcr, 0);
  cpu.Out(kPicMask, cpu.In(kPicMask) | rec.maskBit);
  ReleaseRecord(rt, recAt);
  rt.SetVector(rec.vector, rec.previousHandler);
  cpu.Sti();
  rt.FreeMem(recAt, sizeof(SerialPort));
  State(rt).portTable[port - 1] = pc::FarPtr{};
}

void CloseAllSerialPorts(pc::Runtime& rt) {
  for (int port = 1; port <= kPortTableSlots; ++port) {
    if (!Slot(State(rt), port).IsNull()) CloseSerialPort(rt, port);
  }
}

bool GetReceivedByte(pc::Runtime& rt, int port, uint8_t& byte) {
  pc::FarPtr recAt = Slot(State(rt), port);
  if (recAt.IsNull()) return false;
  pc::Processor& cpu = rt.cpu();
  SerialPort& rec = rt.memory().Ref<SerialPort>(recAt);
  if (rec.receiveCount == 0) {
    byte = 0xFF;
    return false;
  }
  byte = rt.memory().Read8(pc::FarPtr(rec.receiveRead));
  bool wasEnabled = cpu.r.InterruptsEnabled();
  cpu.Cli();
  rec.receiveCount -= 1;
  if (wasEnabled) cpu.Sti();
  rec.receiveRead = Advance(rec.receiveRead, rec.receiveBuffer, rec.receiveEnd);
  return true;
}

bool PutByte(pc::Runtime& rt, int port, uint8_t byte) {
  pc::FarPtr recAt = Slot(State(rt), port);
  if (recAt.IsNull()) return false;
  pc::Processor& cpu = rt.cpu();
  SerialPort& rec = rt.memory().Ref<SerialPort>(recAt);
  bool queued = false;
  if (static_cast<int16_t>(rec.transmitCount) < static_cast<int16_t>(rec.transmitSize)) {
    rt.memory().Write8(pc::FarPtr(rec.transmitWrite), byte);
    cpu.Cli();
    rec.transmitCount += 1;
    cpu.Sti();
    rec.transmitWrite = Advance(rec.transmitWrite, rec.transmitBuffer, rec.transmitEnd);
    queued = true;
  }
  cpu.Cli();
  if (rec.transmitterIdle && static_cast<int16_t>(rec.transmitCount) > 0) {
    StartTransmitter(cpu, rec);
  }
  cpu.Sti();
  return queued;
}

int16_t SendBlock(pc::Runtime& rt, int port, std::string_view bytes) {
  if (bytes.empty()) return -1;
  int16_t queued = 0;
  for (char c : bytes) {
    if (!PutByte(rt, port, static_cast<uint8_t>(c))) break;
    ++queued;
  }
  return queued;
}

}  // namespace ringpick
