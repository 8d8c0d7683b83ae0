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

class CodeMap {
 public:
  static constexpr size_t kTagSize = 4;
  using Tag = std::array<uint8_t, kTagSize>;

  struct Entry {
    std::string name;
    CodeFn fn;
    Tag tag;
  };

  explicit CodeMap(Memory& memory) : memory_(memory) {}

  // Makes `fn` the code at `at` and writes its tag there. A later
  // registration at the same address takes over there; the earlier one
  // answers again only if its tag comes back into memory (a swapped-out
  // program brought back over another that used the same addresses).
  void Register(FarPtr at, std::string name, CodeFn fn);

  // The entry whose tag is in memory at `at`, or nullptr.
  std::shared_ptr<const Entry> Resolve(Linear at) const;

  // Writes an entry's tag again (a program image loaded back into memory
  // brings its tags with it; this is for code that only re-registers).
  void Clear() { entries_.clear(); }

 private:
  Memory& memory_;
  uint16_t nextSerial_ = 1;
  // The newest registrations at each address, oldest first.
  static constexpr size_t kEntriesPerAddress = 8;
  std::unordered_map<Linear, std::vector<std::shared_ptr<const Entry>>> entries_;
};

}  // namespace pc
