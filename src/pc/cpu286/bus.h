// What the 80286 core sees of the machine around it: memory by linear
// address, I/O ports, the interrupt controller's request line and its
// acknowledge cycle, and one escape for the platform's own code.
//
// The core knows nothing of a PC. A bus is a plain class the core is
// instantiated with (no virtual calls on the hot path): the PC's bus wraps its
// 1 MiB + HMA memory and A20 gate, the suite runner's bus is a flat 16 MiB.
#pragma once

#include <concepts>
#include <cstdint>

namespace pc::cpu286 {

template <class B>
concept Bus = requires(B b, uint32_t linear, uint16_t port, uint8_t byte, uint16_t word) {
  // Memory. A word access is only asked for when both bytes lie within the
  // segment (the core raises exception 13 for a word at offset FFFFh); the
  // bus wraps or ignores linear addresses beyond what it has, as hardware
  // would, and never fails.
  { b.Read8(linear) } -> std::same_as<uint8_t>;
  { b.Read16(linear) } -> std::same_as<uint16_t>;
  b.Write8(linear, byte);
  b.Write16(linear, word);

  // Ports. The core has already accounted the cycles spent up to the access
  // (`Core::SpentCycles`), so a device can be brought up to date first.
  { b.In8(port) } -> std::same_as<uint8_t>;
  { b.In16(port) } -> std::same_as<uint16_t>;
  b.Out8(port, byte);
  b.Out16(port, word);

  // A maskable interrupt request is waiting (the core checks IF itself).
  { b.InterruptPending() } -> std::same_as<bool>;
  // The INTA cycle: the request is taken and its vector returned.
  { b.AcknowledgeInterrupt() } -> std::same_as<uint8_t>;

  // The core fetched F1h as the first byte of an instruction at `linear`
  // (CS:IP still point at it). The platform answers true when it took the
  // address as its own code and left the registers where execution goes on
  // (it may have run nested instructions through the same core meanwhile);
  // false lets the core treat F1h as the chip does.
  { b.Escape(linear) } -> std::same_as<bool>;
};

// Optional, for speed: a host pointer `p` with p[off] the byte at linear
// `base + off` for every 16-bit offset, when that segment is plain memory in
// one piece (else nullptr). The core fetches code through it; writes go
// through Write8/Write16 as ever, and a write to code is seen at once.
template <class B>
concept CodeWindowBus = requires(const B b, uint32_t base) {
  { b.CodeWindow(base) } -> std::same_as<const uint8_t*>;
};

}  // namespace pc::cpu286
