#include "dialing/configuration.h"

#include <gtest/gtest.h>

#include <string>

namespace ringpick {
namespace {

struct PathCase {
  const char* name;
  std::string path;
  std::string result;
};

class DirectoryOfTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DirectoryOfTest, KeepsTheDirectoryPart) {
  EXPECT_EQ(DirectoryOf(GetParam().path).Str(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryOfTest,
                         ::testing::Values(PathCase{"BareName", "NAME", ""},
                                           PathCase{"RootOnly", "\\NAME", "\\"},
                                           PathCase{"DriveRoot", "C:\\NAME", "C:\\"},
                                           PathCase{"Subdirectory", "C:\\DOS\\NAME", "C:\\DOS"},
                                           PathCase{"DriveOnly", "C:NAME", "C:"},
                                           PathCase{"Deeper", "C:\\A\\B\\NAME.EXE", "C:\\A\\B"},
                                           PathCase{"Relative", "UTIL\\NAME", "UTIL"}),
                         [](const auto& info) { return std::string(info.param.name); });

class AddBackslashTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AddBackslashTest, AddsOneSeparatorOnlyWhereNeeded) {
  EXPECT_EQ(AddBackslash(GetParam().path).Str(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Paths, AddBackslashTest,
                         ::testing::Values(PathCase{"Empty", "", ""}, PathCase{"Drive", "C:", "C:"},
                                           PathCase{"EndsInBackslash", "C:\\DOS\\", "C:\\DOS\\"},
                                           PathCase{"Directory", "C:\\DOS", "C:\\DOS\\"},
                                           PathCase{"OneLetter", "X", "X\\"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ringpick

// --- Loading, on the whole PC ---

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/program_ref.h"
#include "base/settings.h"
#include "pc/programs/program_kit.h"
#include "support/scenario.h"

namespace ringpick {
namespace {

// What the stand-in RINGPICK.EXE saw after loading and applying the file.
struct Loaded {
  bool ran = false;
  std::string configPath;
  int port = 0;
  int baud = 0;
  std::string areaCode;
  std::string prefixA;
  int waitPeriod = 0;
  int showHelp = -1;
  int quiet = -1;
};

// A program that does what installation does with the configuration: the
// defaults, a port digit if given, LoadConfiguration, ApplyStoredSettings.
pc::ProgramSpec LoaderSpec(std::shared_ptr<Loaded> out, uint8_t portOverride) {
  constexpr uint16_t kDataBytes = pc::programs::DataBytesFor(sizeof(ProgramData));
  pc::ProgramSpec programSpec = pc::programs::MakeSpec("CFGLOAD", kDataBytes, "loads RINGPICK.CFG");
  struct Loader : pc::Program {
    Loader(const pc::ProgramRun& run, std::shared_ptr<Loaded> o, uint8_t p)
        : rt(pc::programs::MakeRuntime(run, kDataBytes)), out(std::move(o)), portOverride(p) {}
    void Main() override {
      rt.Start();
      DialerSettings& s = ProgramDataOf(rt).settings;
      s.defaultsSet = 0;
      SetDefaultSettings(s);
      s.portOverride = portOverride;
      s.waitPeriod = 20;  // as /W20 would
      LoadConfiguration(rt);
      ApplyStoredSettings(rt);
      DialerSettings& a = ProgramDataOf(rt).settings;
      out->ran = true;
      out->configPath = ProgramDataOf(rt).dial.configPath.Str();
      out->port = a.port;
      out->baud = a.baud;
      out->areaCode = a.areaCode.Str();
      out->prefixA = a.prefixA.Str();
      out->waitPeriod = a.waitPeriod;
      out->showHelp = a.showHelp;
      out->quiet = a.quiet;
      rt.Halt(0);
    }
    pc::Runtime rt;
    std::shared_ptr<Loaded> out;
    uint8_t portOverride;
  };
  programSpec.create = [out, portOverride](const pc::ProgramRun& run) {
    return std::make_unique<Loader>(run, out, portOverride);
  };
  return programSpec;
}

// A configuration record: port 2, 2400 baud, area code 212, prefix A 9,
// help lines off, sounds off, 45 seconds.
std::string Record() {
  std::string r(67, '\0');
  auto put16 = [&](size_t at, uint16_t v) {
    r[at] = static_cast<char>(v);
    r[at + 1] = static_cast<char>(v >> 8);
  };
  put16(0, 2);
  put16(2, 2400);
  r[4] = 'E';
  put16(5, 7);
  put16(7, 1);
  r[10] = 3;
  r.replace(11, 3, "212");
  r[21] = 1;
  r[22] = '9';
  put16(54, 0x0C20);
  r[56] = 0;
  r[57] = 0;
  r[58] = 45;
  return r;
}

class ConfigurationLoadTest : public ::testing::Test {
 protected:
  // RINGPICK.EXE (the loader) in C:\UTIL.
  void Install(uint8_t portOverride = 0) {
    scenario.AddProgram(LoaderSpec(loaded, portOverride));
    auto c = scenario.DriveC();
    std::filesystem::remove(c / "RINGPICK.EXE");  // the drive's own copy of the real one
    std::filesystem::create_directories(c / "UTIL");
    std::filesystem::copy_file(c / "CFGLOAD.EXE", c / "UTIL" / "RINGPICK.EXE");
  }
  void WriteFile(const std::string& relative, const std::string& bytes) {
    std::ofstream(scenario.DriveC() / relative, std::ios::binary) << bytes;
  }
  // Types each DOS command line at the prompt.
  pc::test::ScenarioResult Run(std::initializer_list<std::string> commands) {
    std::string script;
    for (const std::string& c : commands) {
      std::string escaped;
      for (char ch : c) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      script += "type " + escaped + "\\r\nwait 300\n";
    }
    return scenario.Run(script + "wait 1500\n");
  }

  pc::test::Scenario scenario;
  std::shared_ptr<Loaded> loaded = std::make_shared<Loaded>();
};

TEST_F(ConfigurationLoadTest, StartedFromItsOwnDirectoryReadsTheFileThere) {
  Install();
  WriteFile("UTIL/RINGPICK.CFG", Record());
  auto r = Run({"cd \\util", "ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->configPath, "RINGPICK.CFG");
  EXPECT_EQ(loaded->port, 2);
  EXPECT_EQ(loaded->baud, 2400);
  EXPECT_EQ(loaded->areaCode, "212");
  EXPECT_EQ(loaded->waitPeriod, 45);  // the file's, not /W20
  EXPECT_EQ(loaded->showHelp, 0);
  EXPECT_EQ(loaded->quiet, 1);
}

TEST_F(ConfigurationLoadTest, StartedByFullPathLooksBesideTheProgram) {
  Install(3);
  WriteFile("UTIL/RINGPICK.CFG", Record());
  auto r = Run({"c:\\util\\ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->configPath, "C:\\UTIL\\RINGPICK.CFG");
  EXPECT_EQ(loaded->port, 3);  // the port digit wins over the file
}

TEST_F(ConfigurationLoadTest, FoundAlongThePathAfterEmptyElements) {
  scenario.config().dosMajor = 2;  // no own path: only PATH finds the program
  scenario.config().dosMinor = 11;
  Install();
  WriteFile("UTIL/RINGPICK.CFG", Record());
  auto r = Run({"path c:\\nothing;;c:\\util", "ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->configPath, "C:\\UTIL\\RINGPICK.CFG");
  EXPECT_EQ(loaded->port, 2);
}

TEST_F(ConfigurationLoadTest, WithoutAFileTheDefaultsAndCommandLineStand) {
  Install();
  auto r = Run({"c:\\util\\ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->port, 1);
  EXPECT_EQ(loaded->waitPeriod, 60);  // waitSeconds' default replaces /W20
  EXPECT_EQ(loaded->showHelp, 1);
  EXPECT_EQ(loaded->quiet, 0);
}

TEST_F(ConfigurationLoadTest, HiddenSystemFileIsReadLongerFileOnlyItsFirstRecord) {
  Install();
  WriteFile("UTIL/RINGPICK.CFG", Record() + std::string(40, '\x7F'));
  auto r = Run({"attrib +h +s c:\\util\\ringpick.cfg", "c:\\util\\ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->port, 2);
  EXPECT_EQ(loaded->baud, 2400);
}

TEST_F(ConfigurationLoadTest, ReadOnlyFileIsFoundButCannotBeOpened) {
  Install();
  WriteFile("UTIL/RINGPICK.CFG", Record());
  auto r = Run({"attrib +r c:\\util\\ringpick.cfg", "c:\\util\\ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->configPath, "C:\\UTIL\\RINGPICK.CFG");
  EXPECT_EQ(loaded->port, 1);
  EXPECT_EQ(loaded->baud, 1200);
}

TEST_F(ConfigurationLoadTest, ShortFileLeavesTheSettingsAsTheyWere) {
  // A read that stops part way must not leave half a record behind.
  Install();
  WriteFile("UTIL/RINGPICK.CFG", Record().substr(0, 30));
  auto r = Run({"c:\\util\\ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->port, 1);
  EXPECT_EQ(loaded->baud, 1200);
  EXPECT_EQ(loaded->areaCode, "");
}

TEST_F(ConfigurationLoadTest, OverlongTextFieldIsCutToTen) {
  Install();
  std::string rec = Record();
  rec[21] = static_cast<char>(200);  // prefixA claims 200 characters
  rec.replace(22, 10, "0123456789");
  WriteFile("UTIL/RINGPICK.CFG", rec);
  auto r = Run({"c:\\util\\ringpick"});
  ASSERT_TRUE(loaded->ran) << r.output;
  EXPECT_EQ(loaded->prefixA, "0123456789");
  EXPECT_EQ(loaded->areaCode, "212");
}

}  // namespace
}  // namespace ringpick
