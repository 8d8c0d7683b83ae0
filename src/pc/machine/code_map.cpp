#include "pc/machine/code_map.h"

#include <algorithm>

namespace pc {

namespace {

CodeMap::Tag MakeTag(uint16_t serial) {
  // F1h, a prefix no program puts before 0Fh, is the processor's escape into
  // the platform's code; the tag never starts with CFh (a bare IRET).
  return {0xF1, 0x0F, static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8)};
}

}  // namespace

void CodeMap::Register(FarPtr at, std::string name, CodeFn fn, CodeOwner owner,
                       std::shared_ptr<void> keepAlive, CodeKind kind) {
  Linear a = at.ToLinear();
  auto& here = entries_[a];
  std::erase_if(here, [&](const Held& h) { return h.entry->owner == owner; });
  // The serial wraps; a tag must still tell apart the entries of one address.
  Tag tag;
  do {
    tag = MakeTag(nextSerial_++);
    if (nextSerial_ == 0) nextSerial_ = 1;
  } while (
      std::any_of(here.begin(), here.end(), [&](const Held& h) { return h.entry->tag == tag; }));
  for (size_t i = 0; i < kTagSize; ++i) memory_.Write8(a + static_cast<Linear>(i), tag[i]);
  here.push_back(Held{std::make_shared<const Entry>(Entry{std::move(name), std::move(fn), tag, a,
                                                          owner, kind, std::move(keepAlive)}),
                      false});
}

CodeMap::Tag CodeMap::ReadTag(Linear at) const {
  Tag t;
  for (size_t i = 0; i < kTagSize; ++i) t[i] = memory_.Read8(at + static_cast<Linear>(i));
  return t;
}

std::shared_ptr<const CodeMap::Entry> CodeMap::Resolve(Linear at) const {
  auto it = entries_.find(at);
  if (it == entries_.end()) return nullptr;
  Tag inMemory = ReadTag(at);
  for (auto h = it->second.rbegin(); h != it->second.rend(); ++h) {
    if (h->entry->tag == inMemory) return h->entry;
  }
  return nullptr;
}

bool CodeMap::InMemory(const Entry& entry) const {
  return ReadTag(entry.at) == entry.tag;
}

void CodeMap::Release(CodeOwner owner) {
  // Where the interrupt vectors point: code there can still be reached.
  std::array<Linear, 256> targets;
  for (int v = 0; v < 256; ++v) targets[v] = memory_.Vector(static_cast<uint8_t>(v)).ToLinear();
  std::sort(targets.begin(), targets.end());
  for (auto it = entries_.begin(); it != entries_.end();) {
    bool reachable = std::binary_search(targets.begin(), targets.end(), it->first);
    std::erase_if(it->second, [&](Held& h) {
      if (h.entry->owner == owner) h.released = true;
      return h.released && !reachable;
    });
    it = it->second.empty() ? entries_.erase(it) : std::next(it);
  }
}

size_t CodeMap::Size() const {
  size_t n = 0;
  for (const auto& [at, here] : entries_) n += here.size();
  return n;
}

}  // namespace pc
