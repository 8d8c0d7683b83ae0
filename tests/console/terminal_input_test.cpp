#include "console/terminal_input.h"

#include <gtest/gtest.h>

#include "console/terminal_view.h"

namespace pc::console {
namespace {

// The host core's side, recorded.
class RecordingInput : public HostInput {
 public:
  void Key(const KeyCombo& combo) override { keys.push_back(combo); }
  void Strokes(std::vector<uint8_t>) override {}
  void Paste(std::string_view) override {}
  void Quit() override { quit = true; }
  void Redraw() override { ++redraws; }
  std::vector<KeyCombo> keys;
  bool quit = false;
  int redraws = 0;
};

class TerminalInputTest : public ::testing::Test {
 protected:
  void Feed(uint32_t c, Micros wall) {
    input.Feed(TermInput::Char(c), wall, core);
    input.Settle(wall, core);
  }
  TerminalInput input{KeyDecoder{}};
  RecordingInput core;
};

TEST_F(TerminalInputTest, ALoneEscIsTheEscKeyOnceItsWaitRanOut) {
  Feed(0x1B, 0);
  input.Settle(TerminalInput::kEscapeWaitUs - 1, core);
  EXPECT_TRUE(core.keys.empty());
  EXPECT_TRUE(input.EscapePending());

  input.Settle(TerminalInput::kEscapeWaitUs, core);
  EXPECT_EQ(core.keys, (std::vector<KeyCombo>{{"esc", 0}}));
  EXPECT_FALSE(input.EscapePending());
}

TEST_F(TerminalInputTest, CtrlBracketQLeavesAndShowsThePrefixMeanwhile) {
  Feed(0x1D, 0);
  EXPECT_EQ(core.redraws, 1);  // the prefix shows at once
  EXPECT_NE(input.StatusLine("").find("q: leave"), std::string::npos);
  EXPECT_NE(input.StatusLine("").find("b: Ctrl+Break"), std::string::npos);
  EXPECT_NE(input.ShortStatusLine().find("q: leave"), std::string::npos);

  Feed('q', 1000);
  EXPECT_TRUE(core.quit);
  EXPECT_TRUE(core.keys.empty());
}

// The prefix's menu, on an 80-column terminal however many lines it has,
// names every choice, Ctrl+] itself included.
class PrefixMenuTest : public TerminalInputTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrefixMenuTest, NamesEveryChoiceAtEightyColumns) {
  Feed(0x1D, 0);
  const TerminalView view = ViewFor(80, GetParam(), TextScreen{}, {});

  const std::string line = StatusText(view, input.StatusLine(""), 80, input.ShortStatusLine());

  for (const char* choice : {"q: leave", "b: ", "s: right Shift", "Ctrl+]: itself"}) {
    EXPECT_NE(line.find(choice), std::string::npos) << choice << " in '" << line << "'";
  }
  EXPECT_LE(line.size(), 80u);
  EXPECT_EQ(line.find("  |"), std::string::npos) << line;
  EXPECT_EQ(line.find("|  "), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Lines, PrefixMenuTest, ::testing::Values(26, 25, 24),
                         [](const auto& info) { return std::to_string(info.param) + "Lines"; });

TEST_F(TerminalInputTest, TheStatusLineCarriesTheCoreStatus) {
  EXPECT_NE(input.StatusLine("COM1 pty /dev/pts/4").find("COM1 pty /dev/pts/4"), std::string::npos);
  EXPECT_NE(input.StatusLine("").find("Ctrl+] q: leave"), std::string::npos);
}

}  // namespace
}  // namespace pc::console
