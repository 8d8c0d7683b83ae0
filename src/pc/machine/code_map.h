// Where simulated code lives.
//
// Simulated programs are C++, but every entry that a vector or a far pointer
// can reach is registered here at a far address inside its owner's memory,
// and a four-byte tag of "code bytes" is written there. The CPU runs an entry
// only while its tag is still in memory at that address: code that was
// swapped out, freed or overwritten is gone, as it would be on a real PC.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/machine/far_ptr.h"
#include "pc/machine/memory.h"

namespace pc {

class Cpu;
using CodeFn = std::function<void(Cpu&)>;

// Whose code an entry is: the PSP segment of the program run that registered
// it, or the platform's (BIOS, DOS, drivers), which stays for good.
using CodeOwner = uint16_t;
inline constexpr CodeOwner kPlatformCode = 0;

// How an entry returns when machine code reached it: an interrupt handler
// pops IP, CS and FLAGS (keeping the status flags it set, as handlers that
// patch the pushed flags do), a far procedure pops IP and CS.
enum class CodeKind : uint8_t { InterruptHandler, FarProcedure };

class CodeMap {
 public:
  static constexpr size_t kTagSize = 4;
  using Tag = std::array<uint8_t, kTagSize>;

  struct Entry {
    std::string name;
    CodeFn fn;
    Tag tag;
    Linear at;
    CodeOwner owner;
    CodeKind kind;
    // What the code needs alive while it can run (its program's instance):
    // an entry that is running keeps it, even once it has left the map.
    std::shared_ptr<void> keepAlive;
  };

  explicit CodeMap(Memory& memory) : memory_(memory) {}

  // Makes `fn` the code at `at` and writes its tag there. A later
  // registration of another owner at the same address takes over there; the
  // earlier one answers again when its tag comes back into memory (a
  // swapped-out program brought back over another that used the same
  // addresses). The same owner registering again replaces its own entry.
  void Register(FarPtr at, std::string name, CodeFn fn, CodeOwner owner = kPlatformCode,
                std::shared_ptr<void> keepAlive = {}, CodeKind kind = CodeKind::InterruptHandler);

  // The entry whose tag is in memory at `at`, or nullptr.
  std::shared_ptr<const Entry> Resolve(Linear at) const;
  // Whether the entry's tag is still in memory at its address.
  bool InMemory(const Entry& entry) const;

  // The owner's memory was freed: its entries go, except those an interrupt
  // vector still points at, which go at a later Release once no vector does.
  void Release(CodeOwner owner);

  // How many registrations the map holds.
  size_t Size() const;

  void Clear() { entries_.clear(); }

 private:
  struct Held {
    std::shared_ptr<const Entry> entry;
    bool released;
  };
  Tag ReadTag(Linear at) const;

  Memory& memory_;
  uint16_t nextSerial_ = 1;
  // Every live registration at each address, oldest first.
  std::unordered_map<Linear, std::vector<Held>> entries_;
};

}  // namespace pc
