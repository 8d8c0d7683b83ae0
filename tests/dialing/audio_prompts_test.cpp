#include "dialing/audio_prompts.h"

#include <gtest/gtest.h>

#include "popup/popup_fixture.h"

namespace ringpick::testing {
namespace {

// Table cases print as their names.
template <class T>
requires requires(const T& t) {
  t.name;
}
void PrintTo(const T& c, std::ostream* os) {
  *os << c.name;
}

enum class Signal { Attention, Error, Refusal };

struct Note {
  int hz;  // 0: the speaker goes off
  int atMs;
};

struct SignalCase {
  const char* name;
  Signal signal;
  bool quiet;
  std::vector<Note> notes;  // times from the call
  int returnsAfterMs;
};

class AudioPromptTest : public ::testing::TestWithParam<SignalCase> {};

// Given the quiet setting, when a signal is sounded, then the event log shows
// its two notes back to back and the speaker off at the end, at the virtual
// times the durations give, and the call returns only then.
TEST_P(AudioPromptTest, NotesAndDurations) {
  const SignalCase& c = GetParam();
  PopupHarness h;
  h.settings = [&](DialerSettings& s) { s.quiet = c.quiet; };
  pc::Micros start = 0;
  pc::Micros end = 0;
  h.Run([&](Context& ctx) {
    start = ctx.cpu().Now();
    switch (c.signal) {
      case Signal::Attention:
        SoundAttention(ctx);
        break;
      case Signal::Error:
        SoundError(ctx);
        break;
      case Signal::Refusal:
        SoundRefusal(ctx);
        break;
    }
    end = ctx.cpu().Now();
  });
  auto tones = h.Events("tone");
  ASSERT_EQ(tones.size(), c.notes.size());
  for (size_t i = 0; i < tones.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "note " << i);
    std::string want = c.notes[i].hz ? "tone " + std::to_string(c.notes[i].hz) : "tone off";
    EXPECT_EQ(tones[i].second, want);
    pc::Micros at = tones[i].first - start;
    pc::Micros wantUs = pc::Micros(c.notes[i].atMs) * 1000;
    // Within a millisecond: the port writes themselves take a few microseconds.
    EXPECT_GE(at, wantUs);
    EXPECT_LT(at, wantUs + 1000);
  }
  EXPECT_GE(end - start, pc::Micros(c.returnsAfterMs) * 1000);
  EXPECT_LT(end - start, pc::Micros(c.returnsAfterMs) * 1000 + 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AudioPromptTest,
    ::testing::Values(
        SignalCase{"Attention", Signal::Attention, false, {{550, 0}, {650, 100}, {0, 250}}, 250},
        SignalCase{"Error", Signal::Error, false, {{550, 0}, {150, 100}, {0, 250}}, 250},
        SignalCase{"Refusal", Signal::Refusal, false, {{350, 0}, {200, 200}, {0, 700}}, 700},
        SignalCase{"AttentionQuiet", Signal::Attention, true, {}, 0},
        SignalCase{"ErrorQuiet", Signal::Error, true, {}, 0},
        // The refusal sounds even while quiet.
        SignalCase{"RefusalQuiet", Signal::Refusal, true, {{350, 0}, {200, 200}, {0, 700}}, 700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioPromptInitTest, SignalsStartOn) {
  PopupHarness h;
  h.settings = [](DialerSettings& s) { s.quiet = 1; };
  bool quiet = true;
  h.Run([&](Context& ctx) {
    InitAudioPrompts(ctx);
    quiet = ctx.data().settings.quiet;
    SoundAttention(ctx);
  });
  EXPECT_FALSE(quiet);
  EXPECT_EQ(h.Events("tone").size(), 3u);
}

}  // namespace
}  // namespace ringpick::testing
