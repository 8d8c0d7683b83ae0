// Host names that are no 8.3 names, seen through their aliases: the alias
// form, its stability in a folder and across restarts, and the prompt's
// commands on an aliased file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pc/dos/host_folder_drive.h"
#include "pc/dos/long_name_aliases.h"
#include "support/scenario.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

struct AliasCase {
  const char* name;
  const char* hostName;
  unsigned tail;
  const char* alias;
};

class AliasForm : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasForm, FollowsTheLongNameRule) {
  EXPECT_EQ(LongNameAliases::Candidate(GetParam().hostName, GetParam().tail), GetParam().alias);
}

const AliasCase kAliasCases[] = {
    {"SpacesDropped", "My long file.txt", 1, "MYLONG~1.TXT"},
    {"LastExtensionCut", "archive.tar.gzip", 1, "ARCHIV~1.GZI"},
    {"NoExtension", "no_extension_name", 2, "NO_EXT~2"},
    {"RefusedCharactersBecomeUnderscores", "a+b=c[1].text", 1, "A_B_C_~1.TEX"},
    {"OneUnderscorePerUtf8Character", "caf\xC3\xA9 au lait.txt", 1, "CAF_AU~1.TXT"},
    {"LongTailShortensTheBase", "mylongfile.txt", 12, "MYLON~12.TXT"},
    {"ShortLongExtension", "a.html", 1, "A~1.HTM"},
};
INSTANTIATE_TEST_SUITE_P(Aliases, AliasForm, ::testing::ValuesIn(kAliasCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AliasDrive : public ::testing::Test {
 protected:
  AliasDrive() {
    folder = fs::temp_directory_path() /
             ("ringpick_aliases_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~AliasDrive() override { fs::remove_all(folder); }
  void Put(const std::string& hostName) { std::ofstream(folder / hostName) << hostName; }
  static std::vector<std::string> Names(HostFolderDrive& drive) {
    std::vector<std::string> names;
    for (const auto& e : drive.List({})) names.push_back(e.name + "=" + e.hostName);
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder;
};

TEST_F(AliasDrive, AnAliasStaysWithItsFileWhateverComesAndGoes) {
  // Given two long names that share their first six characters
  Put("mylongfish.txt");
  Put("mylongfile.txt");
  Put(".hidden-on-the-host");
  HostFolderDrive drive(DriveConfig{'C', folder, false, {}});
  EXPECT_EQ(Names(drive), (std::vector<std::string>{"MYLONG~1.TXT=mylongfile.txt",
                                                    "MYLONG~2.TXT=mylongfish.txt"}));
  // When a name that sorts first arrives and one of the two goes
  Put("mylongaaa.txt");
  fs::remove(folder / "mylongfile.txt");
  Put("mylongzzz.txt");
  // Then the remaining one keeps its alias and the freed one is given again
  EXPECT_EQ(Names(drive),
            (std::vector<std::string>{"MYLONG~1.TXT=mylongaaa.txt", "MYLONG~2.TXT=mylongfish.txt",
                                      "MYLONG~3.TXT=mylongzzz.txt"}));
  // And a restart finds the same aliases, though a new name would sort first
  Put("mylong a.txt");
  HostFolderDrive again(DriveConfig{'C', folder, false, {}});
  EXPECT_EQ(Names(again),
            (std::vector<std::string>{"MYLONG~1.TXT=mylongaaa.txt", "MYLONG~2.TXT=mylongfish.txt",
                                      "MYLONG~3.TXT=mylongzzz.txt", "MYLONG~4.TXT=mylong a.txt"}));
}

TEST_F(AliasDrive, ARenamedOrWriteProtectedFileKeepsNoStaleAlias) {
  // Given an aliased file renamed by DOS
  Put("mylongfile.txt");
  {
    HostFolderDrive drive(DriveConfig{'C', folder, false, {}});
    ASSERT_EQ(Names(drive), (std::vector<std::string>{"MYLONG~1.TXT=mylongfile.txt"}));
    ASSERT_EQ(drive.Move({}, "MYLONG~1.TXT", {}, "SHORT.TXT"), 0);
    EXPECT_EQ(Names(drive), (std::vector<std::string>{"SHORT.TXT=SHORT.TXT"}));
  }
  // Then the table it keeps is empty again, and a write-protected drive
  // gives aliases for the session without writing them down
  EXPECT_FALSE(fs::exists(folder / LongNameAliases::kAliasFile));
  Put("another long name.txt");
  HostFolderDrive readOnly(DriveConfig{'C', folder, true, {}});
  EXPECT_EQ(Names(readOnly), (std::vector<std::string>{"ANOTHE~1.TXT=another long name.txt",
                                                       "SHORT.TXT=SHORT.TXT"}));
  EXPECT_FALSE(fs::exists(folder / LongNameAliases::kAliasFile));
}

TEST_F(AliasDrive, ANameThatDiffersOnlyInCaseGetsAnAlias) {
  // Given two host files that DOS would both call README.TXT
  Put("README.TXT");
  Put("readme.txt");
  HostFolderDrive drive(DriveConfig{'C', folder, false, {}});
  // Then the first keeps the name and the second is still reachable
  EXPECT_EQ(Names(drive),
            (std::vector<std::string>{"README.TXT=README.TXT", "README~1.TXT=readme.txt"}));
  ASSERT_TRUE(drive.Lookup({}, "README~1.TXT"));
  EXPECT_EQ(drive.Lookup({}, "README~1.TXT")->hostName, "readme.txt");
}

TEST(AliasScenario, DirTypeCopyAndDelReachALongHostName) {
  test::Scenario s;
  std::ofstream(s.DriveC() / "Meeting notes 2026.text") << "Call Anna at noon\r\n";
  auto r = s.Run(
      "until \"C:\\\\>\"\n"
      "type dir meetin~1.*\\r\n"
      "until \"bytes free\"\n"
      "expect \"MEETIN~1 TEX\"\n"
      "type type meetin~1.tex\\r\n"
      "until \"Call Anna at noon\"\n"
      "type copy meetin~1.tex notes.txt\\r\n"
      "until \"file(s) copied\"\n"
      "type cls\\r\n"
      "wait 200\n"
      "type copy contacts.txt meetin~1.tex\\r\n"
      "until \"file(s) copied\"\n"
      "wait 200\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto read = [&](const char* name) {
    std::ifstream in(s.DriveC() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("NOTES.TXT"), "Call Anna at noon\r\n");
  EXPECT_EQ(read("Meeting notes 2026.text"), read("CONTACTS.TXT"));

  r = s.Run(
      "until \"C:\\\\>\"\n"
      "type del meetin~1.tex\\r\n"
      "wait 500\n"
      "type dir meetin~1.*\\r\n"
      "until \"File not found\"\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fs::exists(s.DriveC() / "Meeting notes 2026.text"));
}

}  // namespace
}  // namespace pc
