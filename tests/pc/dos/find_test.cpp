// Find first and find next while the directory changes under the search, and
// plain names found by look-up.
#include <map>
#include <vector>

#include "dos_fixture.h"

namespace pc::testing {
namespace {

class DosFindTest : public DosFixture {
 protected:
  void SetUp() override {
    Start();
    Call(0x1A00, [](Regs& r) {
      r.ds = kScratch;
      r.dx = 0x0800;
    });
  }

  Regs First(const std::string& pattern, uint16_t attributes = 0) {
    return CallPath(0x4E00, pattern, [&](Regs& x) { x.cx = attributes; });
  }
  Regs Next() { return Call(0x4F00); }
  std::string Found() { return machine->memory().ReadAsciiz(MakeFar(kScratch, 0x0800 + 0x1E), 13); }
  uint32_t FoundSize() { return machine->memory().Read32(Linear{kScratch} * 16 + 0x0800 + 0x1A); }

  void HostFile(const std::string& name) { std::ofstream(folder / name) << name; }
};

// DEL *.* as simple programs write it: find, delete what was found, find the
// next. A search that counted its place in the listing skipped every other file.
TEST_F(DosFindTest, DeletingEachFoundFileMidSearchSkipsNone) {
  for (char c = 'A'; c <= 'J'; ++c) HostFile(std::string(1, c) + ".TXT");
  std::vector<std::string> seen;

  for (Regs r = First("*.TXT"); !r.Carry(); r = Next()) {
    seen.push_back(Found());
    ASSERT_FALSE(CallPath(0x4100, seen.back()).Carry()) << seen.back();
  }

  EXPECT_EQ(seen, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT",
                                            "G.TXT", "H.TXT", "I.TXT", "J.TXT"}));
}

// Files the host makes or removes while a search runs: those present all along
// come once each, one removed before the search reached it does not come, one
// made after the search's place does. A search that counted its place in the
// listing skipped one when a file it had found went.
TEST_F(DosFindTest, HostChangesMidSearchNeitherRepeatNorHideTheOthers) {
  for (char c = 'B'; c <= 'K'; ++c) HostFile(std::string(1, c) + ".TXT");
  std::map<std::string, int> seen;
  Regs r = First("*.*");
  for (int i = 0; i < 3 && !r.Carry(); ++i, r = Next()) ++seen[Found()];

  std::filesystem::remove(folder / "B.TXT");  // already found
  std::filesystem::remove(folder / "H.TXT");  // not yet reached
  HostFile("z.txt");                          // after it
  for (; !r.Carry(); r = Next()) ++seen[Found()];

  EXPECT_EQ(r.ax, 18);
  EXPECT_EQ(seen, (std::map<std::string, int>{{"B.TXT", 1},
                                              {"C.TXT", 1},
                                              {"D.TXT", 1},
                                              {"E.TXT", 1},
                                              {"F.TXT", 1},
                                              {"G.TXT", 1},
                                              {"I.TXT", 1},
                                              {"J.TXT", 1},
                                              {"K.TXT", 1},
                                              {"Z.TXT", 1}}));
}

// A subdirectory's "." and ".." come first, and a search goes on past them
// to the entries even when a file is made between the calls.
TEST_F(DosFindTest, ASubdirectorySearchGivesItsDotsThenItsEntries) {
  ASSERT_FALSE(CallPath(0x3900, "SUB").Carry());
  CreateFile("SUB\\ONE.TXT", "1");
  std::vector<std::string> seen;
  Regs r = First("SUB\\*.*", 0x10);
  ASSERT_FALSE(r.Carry());
  seen.push_back(Found());
  CreateFile("SUB\\TWO.TXT", "2");
  for (r = Next(); !r.Carry(); r = Next()) seen.push_back(Found());

  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "ONE.TXT", "TWO.TXT"}));
}

TEST_F(DosFindTest, APlainNameFindsAFileTheHostJustMade) {
  HostFile("OLD.TXT");
  ASSERT_FALSE(First("OLD.TXT").Carry());  // the folder's names are read and kept
  EXPECT_EQ(First("FRESH.TXT").ax, 2);

  std::ofstream(folder / "Fresh.Txt") << "twelve bytes";
  Regs r = First("FRESH.TXT");

  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(Found(), "FRESH.TXT");
  EXPECT_EQ(FoundSize(), 12u);
  EXPECT_EQ(Next().ax, 18);  // one name, one entry
  std::filesystem::remove(folder / "Fresh.Txt");
  EXPECT_EQ(First("FRESH.TXT").ax, 2);
}

// A plain name follows the same attribute rules as a pattern.
TEST_F(DosFindTest, APlainNameFindsHiddenFilesAndDirectoriesOnlyWhenAskedFor) {
  CreateFile("SECRET.TXT", "", 0x02);
  ASSERT_FALSE(CallPath(0x3900, "FOLDER").Carry());

  EXPECT_EQ(First("SECRET.TXT").ax, 2);
  EXPECT_FALSE(First("SECRET.TXT", 0x02).Carry());
  EXPECT_EQ(First("FOLDER").ax, 2);
  EXPECT_FALSE(First("FOLDER", 0x10).Carry());
  EXPECT_EQ(Found(), "FOLDER");
}

}  // namespace
}  // namespace pc::testing
