#include "dialing/audio_prompts.h"

#include <cstdint>

namespace ringpick {

namespace {

struct Note {
  uint16_t hz;
  uint32_t ms;
};

enum class Quiet { Obeyed, Ignored };

// The speaker goes straight from the first note to the second and is off
// again before the call returns.
void TwoNotes(Context& ctx, Quiet quiet, Note first, Note second) {
  if (quiet == Quiet::Obeyed && ctx.data().settings.quiet) return;
  ScreenServices& s = ctx.screen;
  s.ToneOn(first.hz);
  s.PauseMs(first.ms);
  s.ToneOn(second.hz);
  s.PauseMs(second.ms);
  s.ToneOff();
}

}  // namespace

void InitAudioPrompts(Context& ctx) {
  ctx.data().settings.quiet = 0;
}

void SoundAttention(Context& ctx) {
  TwoNotes(ctx, Quiet::Obeyed, {550, 100}, {650, 150});
}

void SoundError(Context& ctx) {
  TwoNotes(ctx, Quiet::Obeyed, {550, 100}, {150, 150});
}

void SoundRefusal(Context& ctx) {
  TwoNotes(ctx, Quiet::Ignored, {350, 200}, {200, 500});
}

}  // namespace ringpick
