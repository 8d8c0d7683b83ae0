#include "console/pacer.h"

#include "console/interactive.h"
#include "pc/machine/errors.h"

namespace pc::console {

WallClockPacer::WallClockPacer(PacerIo& io, PcHost& host, const KeyResolver& keys,
                               KeyDecoder decoder, std::string_view note)
    : io_(io), host_(host), keys_(keys), decoder_(std::move(decoder)) {
  baseWall_ = io_.WallUs();
  nextService_ = baseWall_;
  nextFrame_ = baseWall_;
  status_ = std::string(" ringpick-pc   ") + (note.empty() ? "" : std::string(note) + "   ") +
            kQuitHint + "   Ctrl+] Ctrl+]: send Ctrl+] ";
  prefixStatus_ =
      " Ctrl+] ...   q: leave ringpick-pc   Ctrl+]: send Ctrl+]   any other key: cancel ";
}

void WallClockPacer::Rebase(Micros virtualNow) {
  baseWall_ = io_.WallUs();
  baseVirtual_ = virtualNow;
}

void WallClockPacer::BeforeAdvance(Micros now, Micros target) {
  // A reboot starts virtual time at 0 again.
  if (now < lastNow_ || now < baseVirtual_) Rebase(now);
  lastNow_ = now;
  Micros wall = io_.WallUs();
  if (wall >= nextService_ && Service(wall)) return;
  const Micros virtualUs = target - baseVirtual_;
  Micros wallUs = wall - baseWall_;
  if (wallUs > virtualUs + kMaxLagUs) {
    Rebase(target);
    return;
  }
  if (virtualUs <= wallUs + kAheadUs) return;
  // Ahead of the wall clock: wait for it, serving input and the screen.
  while (virtualUs > wallUs) {
    const Micros sleepUs = std::min<Micros>(virtualUs - wallUs, 10 * kMicrosPerMs);
    io_.WaitForInput(static_cast<int>((sleepUs + 999) / 1000));
    wall = io_.WallUs();
    if (Service(wall)) return;
    wallUs = wall - baseWall_;
  }
}

// Reads input and draws the screen when a frame is due. True when keys went
// to the keyboard.
bool WallClockPacer::Service(Micros wall) {
  nextService_ = wall + kInputCheckUs;
  bool fed = false;
  while (auto input = io_.Read()) {
    lastInput_ = wall;
    fed |= Deliver(decoder_.Feed(*input));
  }
  if (decoder_.Pending() && wall - lastInput_ >= kEscapeWaitUs) fed |= Deliver(decoder_.Flush());
  // The prefix shows at once: the user waits to see that it took.
  const bool prefix = decoder_.PrefixPending();
  if (wall >= nextFrame_ || prefix != prefixShown_) {
    nextFrame_ = wall + kFrameUs;
    prefixShown_ = prefix;
    io_.Render(host_.Screen(), prefix ? prefixStatus_ : status_);
  }
  return fed;
}

bool WallClockPacer::Deliver(const std::vector<HostKey>& keys) {
  bool fed = false;
  for (const auto& key : keys) {
    if (key.kind == HostKey::Kind::Quit) throw MachineStop(0);
    if (auto codes = keys_.Combo(key.combo)) {
      host_.FeedKeys(*codes);
      fed = true;
    }
  }
  return fed;
}

}  // namespace pc::console
