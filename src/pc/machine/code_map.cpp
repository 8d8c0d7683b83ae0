#include "pc/machine/code_map.h"

namespace pc {

void CodeMap::Register(FarPtr at, std::string name, CodeFn fn) {
  // F1h is an undefined opcode on the 8086, and the tag never starts with CFh
  // (a bare IRET), so a tag cannot be mistaken for real code.
  uint16_t serial = nextSerial_++;
  if (nextSerial_ == 0) nextSerial_ = 1;
  Tag tag{0xF1, 0x0F, static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8)};
  Linear a = at.ToLinear();
  for (size_t i = 0; i < kTagSize; ++i) memory_.Write8(a + static_cast<Linear>(i), tag[i]);
  auto& here = entries_[a];
  if (here.size() == kEntriesPerAddress) here.erase(here.begin());
  here.push_back(std::make_shared<const Entry>(Entry{std::move(name), std::move(fn), tag}));
}

std::shared_ptr<const CodeMap::Entry> CodeMap::Resolve(Linear at) const {
  auto it = entries_.find(at);
  if (it == entries_.end()) return nullptr;
  Tag inMemory;
  for (size_t i = 0; i < kTagSize; ++i) inMemory[i] = memory_.Read8(at + static_cast<Linear>(i));
  for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) {
    if ((*e)->tag == inMemory) return *e;
  }
  return nullptr;
}

}  // namespace pc
