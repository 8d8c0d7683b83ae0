// Three short two-note signals on the PC speaker, so that the user can follow
// the dialer without looking at the screen. Attention and error obey the
// quiet setting; the refusal (a hotkey over a graphics screen) always sounds.
#pragma once

#include "base/context.h"
#include "screen/screen_services.h"

namespace ringpick {

// At program start, before the main routine: the signals are on.
void InitAudioPrompts(Context& ctx);

void SoundAttention(Context& ctx);
void SoundError(Context& ctx);
void SoundRefusal(Context& ctx);

}  // namespace ringpick
