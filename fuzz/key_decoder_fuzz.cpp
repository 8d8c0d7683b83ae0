// Host terminal input of any kind (characters, ncurses key codes, broken
// escape sequences) decodes to key combos the PC keyboard can send, and a
// flush leaves no escape sequence waiting.
#include <string>

#include "console/key_decoder.h"
#include "console/pc_host.h"
#include "console/script.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;
namespace console = pc::console;

namespace {

void CheckKeys(const std::vector<console::HostKey>& keys) {
  for (const console::HostKey& key : keys) {
    if (key.kind == console::HostKey::Kind::Quit) continue;
    Check((key.combo.modifiers & ~0x0F) == 0);
    Check(console::PcKeyResolver{}.Combo(key.combo).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  console::KeyDecoder decoder;
  // A few terminfo names under the codes a terminal might give them.
  const auto names = console::KeyDecoder::NamedKeyCapabilities();
  for (size_t i = 0; i < names.size() && i < 8; ++i) {
    decoder.AddNamedKey(0x200 + static_cast<int>(i), names[i]);
  }
  while (!in.Empty()) {
    const uint8_t kind = in.Byte();
    const uint32_t value = in.Byte() | static_cast<uint32_t>(in.Byte()) << 8;
    if (kind % 8 == 0) {
      CheckKeys(decoder.Flush());
      Check(!decoder.EscapePending());
    } else if (kind % 8 == 1) {
      CheckKeys(decoder.Feed(console::TermInput::Code(value)));
    } else if (kind % 8 == 2) {
      // A wide character, as ncurses gives one.
      CheckKeys(decoder.Feed(console::TermInput::Char(value | (kind & 0xF0u) << 12)));
    } else {
      CheckKeys(decoder.Feed(console::TermInput::Char(value & 0xFF)));
    }
  }
  CheckKeys(decoder.Flush());
  Check(!decoder.EscapePending());
  return 0;
}
