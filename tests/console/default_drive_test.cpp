#include "console/default_drive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/programs/programs.h"

namespace pc::console {
namespace {

namespace fs = std::filesystem;

class DefaultDriveTest : public ::testing::Test {
 protected:
  DefaultDriveTest() {
    folder = fs::temp_directory_path() /
             ("ringpick_drive_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    registry.Add(programs::CommandProgramSpec());
    registry.Add(programs::ViewProgramSpec());
  }
  ~DefaultDriveTest() override { fs::remove_all(folder); }

  std::string Read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  static std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
  }

  fs::path folder;
  ProgramRegistry registry;
  const fs::file_time_type stamp = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{1999} / 12 / 31}});
};

TEST_F(DefaultDriveTest, EmptyFolderGetsEveryProgramAndTheSamples) {
  FillDriveWithPrograms(folder, registry, stamp);

  EXPECT_EQ(Read("COMMAND.COM"), Bytes(MakeProgramFile(programs::CommandProgramSpec())));
  EXPECT_EQ(Read("VIEW.EXE"), Bytes(MakeProgramFile(programs::ViewProgramSpec())));
  std::string contacts = Read("CONTACTS.TXT");
  for (const char* number : {"555-1234", "404-555-1234", "(404)555-1234", "1-800-555-1234",
                             "1 800 555 1234", "011 44 20 7946 0958", "(404) 555-1234"}) {
    EXPECT_NE(contacts.find(number), std::string::npos) << number;
  }
  std::string readme = Read("README.TXT");
  for (const char* hint : {"RINGPICK /AC404", "TYPE CONTACTS.TXT", "Ctrl+Alt+D",
                           "VIEW CONTACTS.TXT", "RINGPICK /U", "HOOKTSR 16"}) {
    EXPECT_NE(readme.find(hint), std::string::npos) << hint;
  }
  // Every line ends in CR LF, and no line is wider than the screen.
  for (const std::string& text : {contacts, readme}) {
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      ASSERT_NE(lf, std::string::npos);
      ASSERT_GT(lf, start);
      EXPECT_EQ(text[lf - 1], '\r');
      EXPECT_LE(lf - 1 - start, 79u);
      start = lf + 1;
    }
  }
}

TEST_F(DefaultDriveTest, UsersOwnFilesStayAsTheyAre) {
  fs::create_directories(folder);
  Put("readme.txt", "my notes\r\n");
  Put("VIEW.EXE", "not a program file at all");
  Put("CONTACTS.TXT", "Bob 555-0000\r\n");

  FillDriveWithPrograms(folder, registry, stamp);

  EXPECT_EQ(Read("readme.txt"), "my notes\r\n");
  EXPECT_FALSE(fs::exists(folder / "README.TXT"));  // no second copy beside it
  EXPECT_EQ(Read("VIEW.EXE"), "not a program file at all");
  EXPECT_EQ(Read("CONTACTS.TXT"), "Bob 555-0000\r\n");
}

TEST_F(DefaultDriveTest, AnEarlierBuildOfTheSameProgramIsReplaced) {
  fs::create_directories(folder);
  ProgramSpec old = programs::CommandProgramSpec();
  old.loadParagraphs = 0x40;
  Put("COMMAND.COM", Bytes(MakeProgramFile(old)));
  ProgramSpec other = programs::ViewProgramSpec();
  other.name = "MYTOOL";
  Put("VIEW.EXE", Bytes(MakeProgramFile(other)));  // another program under that name

  FillDriveWithPrograms(folder, registry, stamp);

  EXPECT_EQ(Read("COMMAND.COM"), Bytes(MakeProgramFile(programs::CommandProgramSpec())));
  EXPECT_EQ(Read("VIEW.EXE"), Bytes(MakeProgramFile(other)));
  EXPECT_FALSE(fs::exists(folder / "COMMAND.COM.new"));
}

// Links planted in the folder, where a file or its temporary once went, are
// never written through.
TEST_F(DefaultDriveTest, PlantedLinksLeadNowhere) {
  fs::create_directories(folder);
  const fs::path outside = folder.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim") << "precious";
  fs::create_symlink(outside / "victim", folder / "COMMAND.COM.new");
  fs::create_symlink(outside / "victim", folder / "VIEW.EXE");

  FillDriveWithPrograms(folder, registry, stamp);

  std::ifstream victim(outside / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious");
  EXPECT_EQ(Read("COMMAND.COM"), Bytes(MakeProgramFile(programs::CommandProgramSpec())));
  EXPECT_TRUE(fs::is_symlink(folder / "VIEW.EXE"));  // a link of that name is the user's
  fs::remove_all(outside);
}

}  // namespace
}  // namespace pc::console
