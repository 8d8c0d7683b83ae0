#include "popup/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "popup/popup_fixture.h"
#include "popup/window_checks.h"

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

constexpr std::string_view kSmith = "SMITH AND SONS ~ 1-404-555-1234\r\n";
constexpr int kRow = 14;  // the main window's row with the windows low

// Column of "Call: " for a name part of `length` characters on 80 columns.
int CallColumn(int length) {
  return 40 - (length + 26) / 2;
}

// Key steps: "\"text" types the text, anything else is one key.
void PressKeys(PopupHarness& h, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (k.size() > 1 && k[0] == '"') {
      h.Type(k.substr(1));
    } else {
      h.Press(k);
    }
  }
}

// --- Reading lines back ---

struct SplitCase {
  const char* name;
  const char* line;
  const char* namePart;
  const char* numberPart;
};

class SplitEntryLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitEntryLineTest, NameBeforeTheTildeNumberAfterTheCharacterThatFollowsIt) {
  const SplitCase& c = GetParam();
  DirectoryEntry e = SplitEntryLine(c.line);
  EXPECT_EQ(e.name, c.namePart);
  EXPECT_EQ(e.number, c.numberPart);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitEntryLineTest,
    ::testing::Values(SplitCase{"Written", "SMITH AND SONS ~ 1-404-555-1234", "SMITH AND SONS ",
                                "1-404-555-1234"},
                      SplitCase{"NoBlanks", "SMITH~555-1234", "SMITH", "55-1234"},
                      SplitCase{"NoTilde", "555-1234", "", "55-1234"},
                      SplitCase{"EmptyName", " ~ 555-1234", " ", "555-1234"},
                      SplitCase{"TildeLast", "SMITH ~", "SMITH ", ""},
                      SplitCase{"FirstTildeCounts", "A ~ B ~ 5", "A ", "B ~ 5"},
                      SplitCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Saving ---

struct SaveCase {
  const char* name;
  std::string existing;  // empty: no file
  std::vector<std::string> keys;
  std::string expected;  // empty: no file afterwards
};

class SaveToDirectoryTest : public ::testing::TestWithParam<SaveCase> {};

// Given a directory file (or none), when the save flow runs with these keys,
// then the file holds exactly the expected bytes.
TEST_P(SaveToDirectoryTest, WritesTheEntryLine) {
  const SaveCase& c = GetParam();
  PopupHarness h;
  h.screen = PatternScreen();
  if (!c.existing.empty()) h.WriteFile("RPICK.DIR", c.existing);
  PressKeys(h, c.keys);
  h.Run([&](Context& ctx) { SaveToDirectory(ctx, pc::String255("1-404-555-1234")); });
  if (c.expected.empty()) {
    EXPECT_FALSE(h.HasFile("RPICK.DIR"));
  } else {
    EXPECT_EQ(h.ReadFile("RPICK.DIR"), c.expected);
  }
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

const std::string kJones = "JONES ~ 555-9876\r\n";

INSTANTIATE_TEST_SUITE_P(
    Flows, SaveToDirectoryTest,
    ::testing::Values(
        SaveCase{"MissingFileIsCreated",
                 "",
                 {"y", "enter", "\"smith and sons", "enter"},
                 std::string(kSmith)},
        SaveCase{"AppendsAfterExistingLines",
                 kJones,
                 {"y", "enter", "\"smith and sons", "enter"},
                 kJones + std::string(kSmith)},
        SaveCase{"NoToTheQuestion", "", {"n"}, ""},
        SaveCase{"EscInTheFileField", "", {"y", "esc"}, ""},
        SaveCase{"EscInTheNameField", kJones, {"y", "enter", "\"smith", "esc"}, kJones},
        SaveCase{"EmptyEntryName", "", {"y", "enter", "enter"}, " ~ 1-404-555-1234\r\n"},
        // A hand-written last line without its line end stays a line of its own.
        SaveCase{"LastLineWithoutLineEnd",
                 "JONES ~ 555-9876",
                 {"y", "enter", "\"smith and sons", "enter"},
                 kJones + std::string(kSmith)},
        // An editor's end-of-text mark would hide the entry from the search.
        SaveCase{"OverAnEndOfTextMark",
                 kJones + "\x1A",
                 {"y", "enter", "\"smith and sons", "enter"},
                 kJones + std::string(kSmith)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveToDirectoryFlowTest, TextsAndFieldColumns) {
  PopupHarness h;
  h.Look();
  h.Press("y");
  h.Look();
  h.Press("enter");
  h.Look();
  h.Type("smith and sons");
  h.Press("enter");
  h.Run([&](Context& ctx) { SaveToDirectory(ctx, pc::String255("1-404-555-1234")); });
  ASSERT_EQ(h.looks().size(), 3u);
  EXPECT_TRUE(h.look(0).Shows("Save 1-404-555-1234 in a disk file?  (Y/N):")) << h.look(0).Dump();

  const ScreenShot& file = h.look(1);
  EXPECT_EQ(file.Text(kRow, 27, 15), "File: RPICK.DIR") << file.Dump();
  ExpectFieldAt(file, kRow, 33, 20, kField);
  EXPECT_EQ(file.Text(18, 9, 60), "Press <Enter> to accept default file name.  Type a different");
  EXPECT_EQ(file.Text(20, 9, 60), "file name and press <Enter> to save in a different file.    ");

  const ScreenShot& name = h.look(2);
  EXPECT_EQ(name.Text(kRow, 22, 12), "Entry name: ") << name.Dump();
  ExpectFieldAt(name, kRow, 34, 20, kField);
  EXPECT_EQ(name.Text(18, 7, 64),
            "Type the name of the person, company or other entity to identify");
}

TEST(SaveToDirectoryFlowTest, EmptyNumberReturnsAtOnce) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.Look();
  h.Run([&](Context& ctx) { SaveToDirectory(ctx, pc::String255()); });
  EXPECT_TRUE(h.looks().empty());  // returned before the first look
  EXPECT_TRUE(h.after().SameCells(h.before()));
  EXPECT_FALSE(h.HasFile("RPICK.DIR"));
}

TEST(SaveToDirectoryFlowTest, DefaultFileNameComesFromTheSettings) {
  PopupHarness h;
  h.settings = [](DialerSettings& s) { s.directoryPath = "PHONES.DIR"; };
  h.Press("y");
  h.Press("enter");
  h.Type("bob");
  h.Press("enter");
  h.Run([&](Context& ctx) { SaveToDirectory(ctx, pc::String255("555-1234")); });
  EXPECT_EQ(h.ReadFile("PHONES.DIR"), "BOB ~ 555-1234\r\n");
  EXPECT_FALSE(h.HasFile("RPICK.DIR"));
}

// A read-only file cannot be opened for the append: nothing is written, the
// file keeps its bytes, and later file operations work as before.
TEST(SaveToDirectoryFailureTest, ReadOnlyFileIsLeftAlone) {
  PopupHarness h;
  h.WriteFile("RPICK.DIR", kJones);
  h.Press("y");
  h.Press("enter");
  h.Type("bob");
  h.Press("enter");
  bool opensAfter = false;
  h.Run([&](Context& ctx) {
    ASSERT_TRUE(ctx.runtime.SetAttributes("RPICK.DIR", 0x01).Ok());
    SaveToDirectory(ctx, pc::String255("555-1234"));
    pc::DosResult r = ctx.runtime.Open("RPICK.DIR", 0);
    opensAfter = r.Ok();
    if (r.Ok()) ctx.runtime.Close(r.ax);
  });
  EXPECT_EQ(h.ReadFile("RPICK.DIR"), kJones);
  EXPECT_TRUE(opensAfter);
}

// A file name the save cannot write to: the user is told, for two seconds,
// and no file appears anywhere on the drive. A good name still saves.
struct SaveTargetCase {
  const char* name;
  const char* fileName;
  bool saved;
};

class SaveTargetTest : public ::testing::TestWithParam<SaveTargetCase> {};

TEST_P(SaveTargetTest, SaysWhenTheEntryCouldNotBeSaved) {
  const SaveTargetCase& c = GetParam();
  PopupHarness h;
  h.screen = PatternScreen();
  PressKeys(h, {"y", "\"" + std::string(c.fileName), "enter", "\"pizza", "enter"});
  h.Look(500);  // a saved entry has ended the flow by then
  pc::Micros took = 0;
  h.Run([&](Context& ctx) {
    pc::Micros start = ctx.cpu().Now();
    SaveToDirectory(ctx, pc::String255("555-1234"));
    took = ctx.cpu().Now() - start;
  });

  ASSERT_EQ(h.looks().size(), c.saved ? 0u : 1u);
  if (!c.saved) {
    EXPECT_TRUE(h.look(0).Shows(std::string("Could not save to ") + c.fileName))
        << h.look(0).Dump();
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(h.drive)) {
    files.push_back(e.path().filename().string());
  }
  if (c.saved) {
    EXPECT_EQ(files, std::vector<std::string>{c.fileName});
    EXPECT_EQ(h.ReadFile(c.fileName), "PIZZA ~ 555-1234\r\n");
    EXPECT_LT(took, 2000u * 1000);
  } else {
    EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
    EXPECT_GE(took, 2000u * 1000);
  }
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

INSTANTIATE_TEST_SUITE_P(Names, SaveTargetTest,
                         ::testing::Values(SaveTargetCase{"BlankInTheName", "Pizza Palace", false},
                                           SaveTargetCase{"NoSuchDrive", "Q:\\F.DIR", false},
                                           SaveTargetCase{"Wildcard", "X*Y", false},
                                           SaveTargetCase{"NoSuchFolder", "NOWHERE\\F.DIR", false},
                                           SaveTargetCase{"GoodName", "PHONES.DIR", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk: nothing of the entry may stay behind. With an end-of-text
// mark the entry starts over the mark, so the write gets one byte in before
// the disk is full; that byte is put back.
class FullDiskTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FullDiskTest, LeavesTheFileAsItWas) {
  PopupHarness h(PopupHarness::Options{.driveSizeKb = 64});
  std::string existing;
  for (int i = 0; i < 227; ++i) existing += kJones;
  existing += GetParam();
  h.WriteFile("RPICK.DIR", existing);
  h.Press("y");
  h.Press("enter");
  h.Type("bob");
  h.Press("enter");
  bool filled = false;
  h.Run([&](Context& ctx) {
    pc::DosResult r = ctx.runtime.Create("FILLER.BIN", 0);
    ASSERT_TRUE(r.Ok());
    uint16_t handle = r.ax;
    pc::FarPtr block = ctx.runtime.GetMem(512);
    ASSERT_FALSE(block.IsNull());
    for (;;) {
      pc::DosResult w = ctx.runtime.Write(handle, block, 512);
      if (!w.Ok() || w.ax < 512) break;
    }
    ctx.runtime.Close(handle);
    filled = true;
    SaveToDirectory(ctx, pc::String255("555-1234"));
  });
  ASSERT_TRUE(filled);
  EXPECT_EQ(h.ReadFile("RPICK.DIR"), existing);
}

INSTANTIATE_TEST_SUITE_P(Endings, FullDiskTest,
                         ::testing::Values("A ~ 1234\r\n", "A ~ 123\r\n\x1A"),
                         [](const auto& info) {
                           return std::string(info.param).ends_with('\x1A') ? "EndOfTextMark"
                                                                            : "LineEnd";
                         });

// --- Finding ---

// Keys that accept the default file name and search for `text`.
void StartSearch(PopupHarness& h, std::string_view text) {
  h.Press("enter");
  h.Type(text);
  h.Press("enter");
}

struct FindByCase {
  const char* name;
  const char* search;
};

class FindByPartTest : public ::testing::TestWithParam<FindByCase> {};

// The search text is turned to upper case and found anywhere in the line,
// number part included.
TEST_P(FindByPartTest, FindsTheSavedLine) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.WriteFile("RPICK.DIR", std::string(kSmith) + kJones);
  StartSearch(h, GetParam().search);
  h.Look();
  h.Press("enter");
  pc::String255 number;
  h.Run([&](Context& ctx) { FindInDirectory(ctx, number); });
  EXPECT_EQ(number, "1-404-555-1234");
  ASSERT_EQ(h.looks().size(), 1u);
  const ScreenShot& s = h.look(0);
  int column = CallColumn(15);  // "SMITH AND SONS "
  EXPECT_EQ(s.Text(kRow, column, 21), "Call: SMITH AND SONS ") << s.Dump();
  EXPECT_EQ(s.Text(kRow, column + 21, 14), "1-404-555-1234");
  ExpectFieldAt(s, kRow, column + 21, 20, kField);
  EXPECT_EQ(s.Text(18, 4, 71),
            "        <Enter> Dial \xFE <\x19> Continue search \xFE <Esc> Stop search         ");
  EXPECT_TRUE(h.after().SameCells(h.before()));
}

INSTANTIATE_TEST_SUITE_P(Searches, FindByPartTest,
                         ::testing::Values(FindByCase{"UpperCase", "SONS"},
                                           FindByCase{"LowerCase", "sons"},
                                           FindByCase{"Digits", "555"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FindFlowCase {
  const char* name;
  std::string file;
  std::string search;
  std::vector<std::string> keysAtMatches;  // one key a match offered, in order
  std::vector<std::string> prompts;        // "Call: " + name part at each match
  std::vector<std::string> offered;        // the number shown at each match
  std::string endMessage;                  // shown after the search; empty: none
  std::string result;
  std::string prefixA = "";
};

class FindFlowTest : public ::testing::TestWithParam<FindFlowCase> {};

// Given a directory file and a search text, the matches are offered in file
// order; the keys pressed at each decide the result.
TEST_P(FindFlowTest, OffersMatchesInTurn) {
  const FindFlowCase& c = GetParam();
  PopupHarness h;
  h.WriteFile("RPICK.DIR", c.file);
  if (!c.prefixA.empty()) h.settings = [&](DialerSettings& s) { s.prefixA = c.prefixA; };
  StartSearch(h, c.search);
  for (const std::string& k : c.keysAtMatches) {
    h.Look();
    h.Press(k);
  }
  h.Look(500);
  pc::String255 number("untouched");
  h.Run([&](Context& ctx) { FindInDirectory(ctx, number); });
  EXPECT_EQ(number, c.result);
  // The last look comes while the end message is shown; without one the
  // flow is over before it.
  ASSERT_EQ(h.looks().size(), c.keysAtMatches.size() + (c.endMessage.empty() ? 0 : 1));
  for (size_t i = 0; i < c.prompts.size(); ++i) {
    const ScreenShot& s = h.look(i);
    int column = CallColumn(int(c.prompts[i].size()) - 6);
    EXPECT_EQ(s.Text(kRow, column, int(c.prompts[i].size())), c.prompts[i]) << s.Dump();
    EXPECT_EQ(s.Text(kRow, column + int(c.prompts[i].size()), int(c.offered[i].size())),
              c.offered[i])
        << s.Dump();
  }
  if (!c.endMessage.empty()) {
    EXPECT_TRUE(h.looks().back().Shows(c.endMessage)) << h.looks().back().Dump();
  }
  EXPECT_TRUE(h.after().SameCells(h.before())) << h.after().Dump();
}

INSTANTIATE_TEST_SUITE_P(Flows, FindFlowTest,
                         ::testing::Values(
                             // The search text is upper case, the hand-written line is not.
                             FindFlowCase{"LowerCaseLineNotFoundByLetters",
                                          "smith ~ 555-1234\r\n",
                                          "smith",
                                          {},
                                          {},
                                          {},
                                          "SMITH not found . . . ",
                                          ""},
                             FindFlowCase{"LowerCaseLineFoundByDigits",
                                          "smith ~ 555-1234\r\n",
                                          "555",
                                          {"enter"},
                                          {"Call: smith "},
                                          {"555-1234"},
                                          "",
                                          "555-1234"},
                             FindFlowCase{"LowerCaseLineFoundByEmptySearch",
                                          "smith ~ 555-1234\r\n",
                                          "",
                                          {"enter"},
                                          {"Call: smith "},
                                          {"555-1234"},
                                          "",
                                          "555-1234"},
                             FindFlowCase{"NoBlankAfterTheTilde",
                                          "SMITH~555-1234\r\n",
                                          "SMITH",
                                          {"enter"},
                                          {"Call: SMITH"},
                                          {"55-1234"},
                                          "",
                                          "55-1234"},
                             // Every non-empty line in turn, then the end of the file.
                             FindFlowCase{"EmptySearchOffersEveryLine",
                                          std::string(kSmith) + "\r\n" + kJones,
                                          "",
                                          {"down", "down"},
                                          {"Call: SMITH AND SONS ", "Call: JONES "},
                                          {"1-404-555-1234", "555-9876"},
                                          "End of file . . . ",
                                          ""},
                             FindFlowCase{"DownOnTheLastMatch",
                                          std::string(kSmith) + kJones,
                                          "SONS",
                                          {"down"},
                                          {"Call: SMITH AND SONS "},
                                          {"1-404-555-1234"},
                                          "SONS not found . . . ",
                                          ""},
                             FindFlowCase{"DownThenEnter",
                                          std::string(kSmith) + kJones,
                                          "555",
                                          {"down", "enter"},
                                          {"Call: SMITH AND SONS ", "Call: JONES "},
                                          {"1-404-555-1234", "555-9876"},
                                          "",
                                          "555-9876"},
                             FindFlowCase{"PrefixA",
                                          std::string(kSmith),
                                          "SONS",
                                          {"alt+1"},
                                          {"Call: SMITH AND SONS "},
                                          {"1-404-555-1234"},
                                          "",
                                          "9-1-404-555-1234",
                                          "9"},
                             // F2 and F3 end this field too; they go on with the search and never
                             // hand back the entry they were pressed on.
                             FindFlowCase{"F2AndF3GoOn",
                                          std::string(kSmith) + "JONES AND SONS ~ 555-9876\r\n",
                                          "SONS",
                                          {"f2", "f3"},
                                          {"Call: SMITH AND SONS ", "Call: JONES AND SONS "},
                                          {"1-404-555-1234", "555-9876"},
                                          "SONS not found . . . ",
                                          ""},
                             FindFlowCase{"EscStopsWithoutAMessage",
                                          std::string(kSmith) + kJones,
                                          "555",
                                          {"esc"},
                                          {"Call: SMITH AND SONS "},
                                          {"1-404-555-1234"},
                                          "",
                                          ""},
                             // Lines end at a lone LF as well; Ctrl-Z ends the text.
                             FindFlowCase{"UnixLineEnds",
                                          "A ~ 1\nB ~ 2\n",
                                          "",
                                          {"down", "down"},
                                          {"Call: A ", "Call: B "},
                                          {"1", "2"},
                                          "End of file . . . ",
                                          ""},
                             FindFlowCase{"EndOfTextMark",
                                          "A ~ 1\r\n\x1A"
                                          "B ~ 2\r\n",
                                          "",
                                          {"down"},
                                          {"Call: A "},
                                          {"1"},
                                          "End of file . . . ",
                                          ""},
                             // Only the first 255 characters of a line are read; the rest is
                             // skipped, not taken for a line of its own.
                             FindFlowCase{"LongLineRestSkipped",
                                          std::string(300, 'X') + "\r\n" + kJones,
                                          "",
                                          {"down", "enter"},
                                          {"Call: ", "Call: JONES "},
                                          {std::string(20, 'X'), "555-9876"},
                                          "",
                                          "555-9876"},
                             FindFlowCase{
                                 "EmptyFile", "", "", {}, {}, {}, "End of file . . . ", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindInDirectoryTest, MissingFile) {
  PopupHarness h;
  h.screen = PatternScreen();
  h.Press("enter");
  h.Look();
  pc::String255 number("x");
  pc::Micros took = 0;
  h.Run([&](Context& ctx) {
    pc::Micros start = ctx.cpu().Now();
    FindInDirectory(ctx, number);
    took = ctx.cpu().Now() - start;
  });
  EXPECT_EQ(number, "");
  ASSERT_EQ(h.looks().size(), 1u);
  EXPECT_TRUE(h.look(0).Shows("Could not find RPICK.DIR")) << h.look(0).Dump();
  EXPECT_GE(took, 2000u * 1000);
  EXPECT_TRUE(h.after().SameCells(h.before()));
}

TEST(FindInDirectoryTest, FieldColumnsAndHelp) {
  PopupHarness h;
  h.WriteFile("RPICK.DIR", std::string(kSmith));
  h.Look();
  h.Press("enter");
  h.Look();
  h.Press("esc");
  pc::String255 number;
  h.Run([&](Context& ctx) { FindInDirectory(ctx, number); });
  ASSERT_EQ(h.looks().size(), 2u);
  const ScreenShot& file = h.look(0);
  EXPECT_EQ(file.Text(kRow, 18, 33), "Phone directory to use: RPICK.DIR") << file.Dump();
  ExpectFieldAt(file, kRow, 42, 20, kField);
  ExpectWindow(file, h.before(), {14, 13, 66, 15}, kWindow);
  EXPECT_EQ(file.Text(18, 10, 59), "        Press <Enter> to accept default file name.         ");
  EXPECT_EQ(file.Text(20, 10, 59), "Type a file name and press <Enter> to use a different file.");

  const ScreenShot& search = h.look(1);
  EXPECT_EQ(search.Text(kRow, 25, 10), "Look for: ") << search.Dump();
  ExpectFieldAt(search, kRow, 35, 20, kField);
  EXPECT_EQ(search.Text(18, 17, 44), "Enter a name or part of a name to search for");
  // The search help stands alone: no second line.
  EXPECT_EQ(search.Char(19, 15), 0xD4);
  EXPECT_EQ(number, "");
}

struct FileFieldCase {
  const char* name;
  const char* fileName;           // where the entry is
  std::vector<std::string> keys;  // in the file field, with the key that ends it
};

class FindFileFieldTest : public ::testing::TestWithParam<FileFieldCase> {};

// The default name is an offer: typing replaces it, editing keys edit it;
// Esc goes on like Enter.
TEST_P(FindFileFieldTest, ReadsTheNamedFile) {
  PopupHarness h;
  h.WriteFile(GetParam().fileName, std::string(kSmith));
  PressKeys(h, GetParam().keys);
  h.Type("sons");
  h.Press("enter");
  h.Press("enter");
  pc::String255 number;
  h.Run([&](Context& ctx) { FindInDirectory(ctx, number); });
  EXPECT_EQ(number, "1-404-555-1234");
}

INSTANTIATE_TEST_SUITE_P(
    Names, FindFileFieldTest,
    ::testing::Values(FileFieldCase{"EscGoesOnLikeEnter", "RPICK.DIR", {"esc"}},
                      FileFieldCase{"TypedNameReplacesTheDefault", "MY.DIR", {"\"my.dir", "enter"}},
                      FileFieldCase{"EditingKeysKeepIt",
                                    "RPICK.OLD",
                                    {"backspace", "backspace", "backspace", "\"OLD", "enter"}},
                      FileFieldCase{
                          "HomeThenTypingInserts", "XRPICK.DIR", {"home", "\"X", "enter"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindInDirectoryTest, PrefixHelpOnlyWhenAPrefixIsSet) {
  PopupHarness h;
  h.WriteFile("RPICK.DIR", std::string(kSmith));
  h.settings = [](DialerSettings& s) { s.prefixC = "8"; };
  StartSearch(h, "SONS");
  h.Look();
  h.Press("alt+3");
  pc::String255 number;
  h.Run([&](Context& ctx) { FindInDirectory(ctx, number); });
  EXPECT_EQ(number, "8-1-404-555-1234");
  ASSERT_EQ(h.looks().size(), 1u);
  EXPECT_EQ(h.look(0).Text(20, 4, 71),
            "  <Alt-1> Use prefix A \xFE <Alt-2> Use prefix B \xFE <Alt-3> Use prefix C   ")
      << h.look(0).Dump();
}

}  // namespace
}  // namespace ringpick::testing
