// ringpick-pc and ringpick-cfg run as a user runs them: as processes, with
// their own environment, read by their exit code, output and what they leave
// on the host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramsTest : public ::testing::Test {
 protected:
  ProgramsTest() {
    std::string pattern = (fs::temp_directory_path() / "ringpick-programs-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directory(root / "home");
    fs::create_directory(root / "tmp");
    // The programs see a home and a temporary folder of their own and no
    // XDG_DATA_HOME, so the default drive C: would be under this HOME.
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    env.erase("XDG_DATA_HOME");
    env["HOME"] = (root / "home").string();
    env["TMPDIR"] = (root / "tmp").string();
  }
  ~ProgramsTest() override { fs::remove_all(root); }

  // How a child starts beyond its arguments: where its output goes (the
  // out file unless a descriptor is given) and a file-size limit.
  struct Spawn {
    int stdoutFd = -1;
    rlim_t fileSizeLimit = RLIM_INFINITY;
  };

  // Starts `program` with the fixture's environment, its output to files,
  // every signal at its default.
  pid_t Start(const std::string& program, std::vector<std::string> args) {
    return Start(program, std::move(args), Spawn{});
  }
  pid_t Start(const std::string& program, std::vector<std::string> args, Spawn spawn) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = OutPath(), err = ErrPath();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // In the child: only calls that are safe after fork.
    int in = open("/dev/null", O_RDONLY);
    int o = spawn.stdoutFd >= 0 ? spawn.stdoutFd
                                : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (spawn.fileSizeLimit != RLIM_INFINITY) {
      struct rlimit limit {
        spawn.fileSizeLimit, spawn.fileSizeLimit
      };
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  // Waits for it to end: its exit code, or 128 + the signal that ended it.
  Ran Finish(pid_t pid) {
    Ran ran;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
      if (WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) ran.exitCode = 128 + WTERMSIG(status);
    }
    ran.out = ReadAll(OutPath());
    ran.err = ReadAll(ErrPath());
    return ran;
  }

  Ran Run(const std::string& program, std::vector<std::string> args) {
    return Finish(Start(program, std::move(args)));
  }

  fs::path OutPath() const { return root / "out.txt"; }
  fs::path ErrPath() const { return root / "err.txt"; }

  fs::path root;
  std::map<std::string, std::string> env;
};

TEST_F(ProgramsTest, BothAnswerVersionWithTheBuildsVersion) {
  auto pc = Run(RINGPICK_PC_PATH, {"--version"});
  auto cfg = Run(RINGPICK_CFG_PATH, {"--version"});

  EXPECT_EQ(pc.exitCode, 0);
  EXPECT_EQ(pc.out, "ringpick-pc " RINGPICK_VERSION_TEXT "\n");
  EXPECT_EQ(cfg.exitCode, 0);
  EXPECT_EQ(cfg.out, "ringpick-cfg " RINGPICK_VERSION_TEXT "\n");
}

TEST_F(ProgramsTest, AScriptRunsOnAFreshDriveAndLeavesNothingBehind) {
  // Left by an earlier interactive run: a script must not see it.
  const fs::path persistent = root / "home/.local/share/ringpick-pc/C";
  fs::create_directories(persistent);
  std::ofstream(persistent / "LEFTOVER.TXT") << "from another run";
  std::ofstream(root / "steps.txt") << "until \"C:\\\\>\"\n"
                                       "type dir\\r\n"
                                       "until \"bytes free\"\n"
                                       "expect \"RINGPICK EXE\"\n"
                                       "absent \"LEFTOVER\"\n"
                                       "type copy con note.txt\\r\n"
                                       "type hello\\r\n"
                                       "key ctrl+z enter\n"
                                       "wait 500\n";

  auto ran = Run(RINGPICK_PC_PATH, {"--script", (root / "steps.txt").string()});

  EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  EXPECT_TRUE(fs::is_empty(root / "tmp")) << "the run's drive C: stayed behind";
  std::vector<fs::path> inHome;
  for (const auto& entry : fs::recursive_directory_iterator(root / "home")) {
    inHome.push_back(fs::relative(entry.path(), root / "home"));
  }
  std::sort(inHome.begin(), inHome.end());
  EXPECT_EQ(inHome, (std::vector<fs::path>{".local", ".local/share", ".local/share/ringpick-pc",
                                           ".local/share/ringpick-pc/C",
                                           ".local/share/ringpick-pc/C/LEFTOVER.TXT"}));
}

class StopSignalTest : public ProgramsTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, AScriptStoppedByASignalStillRemovesItsDrive) {
  std::ofstream(root / "steps.txt") << "until \"C:\\\\>\"\nwait 100000000\n";
  // Paced to the wall clock, so the run is still waiting when the signal comes.
  const pid_t pid =
      Start(RINGPICK_PC_PATH, {"--pace", "on", "--script", (root / "steps.txt").string()});
  ASSERT_GT(pid, 0);
  // The drive is made before the machine starts; a generous bound, no timing.
  for (int i = 0; i < 3000 && fs::is_empty(root / "tmp"); ++i) usleep(10000);
  ASSERT_FALSE(fs::is_empty(root / "tmp"));

  kill(pid, GetParam());
  auto ran = Finish(pid);

  EXPECT_EQ(ran.exitCode, 128 + GetParam()) << ran.out << ran.err;
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// ringpick-pc --script x | head -2: the reader goes, the next write raises
// SIGPIPE; the run still ends by it, with its drive gone first.
TEST_F(ProgramsTest, AScriptWhoseReaderWentStillRemovesItsDrive) {
  std::ofstream(root / "steps.txt") << "until \"C:\\\\>\"\nscreen\nscreen\n";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);  // no reader at all

  const pid_t pid = Start(RINGPICK_PC_PATH, {"--script", (root / "steps.txt").string()},
                          Spawn{.stdoutFd = pipeFds[1]});
  close(pipeFds[1]);
  auto ran = Finish(pid);

  EXPECT_EQ(ran.exitCode, 128 + SIGPIPE) << ran.err;
  EXPECT_TRUE(fs::is_empty(root / "tmp")) << "the run's drive C: stayed behind";
}

// Under a file-size limit (prlimit --fsize) a write past it fails as a full
// disk's write does; once it killed the program (SIGXFSZ) and left the
// half-written copy.
TEST_F(ProgramsTest, AFileSizeLimitIsAFullDiskNotTheEnd) {
  const fs::path drive = root / "c";
  fs::create_directory(drive);
  std::ofstream(drive / "BIG.BIN", std::ios::binary) << std::string(50000, 'b');
  std::ofstream(drive / "OLD.BIN", std::ios::binary) << "old, whole";
  std::ofstream(root / "steps.txt") << "until \"C:\\\\>\"\n"
                                       "type copy big.bin new.bin\\r\n"
                                       "until \"0 file(s) copied\"\n"
                                       "expect \"Insufficient disk space\"\n"
                                       "type cls\\r\n"
                                       "wait 2000\n"
                                       "absent \"Insufficient\"\n"
                                       "type copy big.bin old.bin\\r\n"
                                       "until \"0 file(s) copied\"\n"
                                       "expect \"Insufficient disk space\"\n";

  auto ran =
      Finish(Start(RINGPICK_PC_PATH,
                   {"--drive", "C=" + drive.string(), "--script", (root / "steps.txt").string()},
                   Spawn{.fileSizeLimit = 32768}));

  EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  EXPECT_FALSE(fs::exists(drive / "NEW.BIN"));
  EXPECT_EQ(ReadAll(drive / "OLD.BIN"), "old, whole");
  for (const auto& entry : fs::directory_iterator(drive)) {  // no temporary stayed
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name.front() != '.' || name == ".dos-attributes") << name;
  }
}

TEST_F(ProgramsTest, TheConfigToolRefusesAHotkeyItWouldReadAsAnother) {
  const fs::path file = root / "RINGPICK.CFG";

  auto ran = Run(RINGPICK_CFG_PATH, {file.string(), "hotkey=ctrl-f11"});

  EXPECT_EQ(ran.exitCode, 2);
  EXPECT_NE(ran.err.find("\"ctrl-f11\" names no key RingPick can use"), std::string::npos)
      << ran.err;
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ProgramsTest, TheConfigToolSaysOnceThatAFileReplacesTheCommandLine) {
  const fs::path file = root / "RINGPICK.CFG";

  auto created = Run(RINGPICK_CFG_PATH, {file.string(), "waitSeconds=120"});
  auto edited = Run(RINGPICK_CFG_PATH, {file.string(), "areaCode=404"});

  EXPECT_EQ(created.exitCode, 0) << created.err;
  EXPECT_NE(created.err.find("/AC"), std::string::npos) << created.err;
  EXPECT_NE(created.out.find("waitSeconds=120"), std::string::npos) << created.out;
  EXPECT_EQ(edited.exitCode, 0) << edited.err;
  EXPECT_EQ(edited.err, "");
  EXPECT_EQ(fs::file_size(file), 67u);
}

// ringpick-cfg on a file that is not one settings record: a tab-completed
// RINGPICK.EXE or any other host file is neither shown nor changed unless
// --force says so, and then only its first record changes.
struct ForeignFileCase {
  const char* name;
  size_t size;
  std::vector<std::string> args;  // FILE stands for the file
  int exitCode;
  const char* error;  // a part of what is said on stderr; empty: nothing
  bool changes;       // the first two bytes become port=2, the rest stays
};

class ConfigToolFileTest : public ProgramsTest,
                           public ::testing::WithParamInterface<ForeignFileCase> {};

TEST_P(ConfigToolFileTest, TouchesAForeignFileOnlyWhenForced) {
  const ForeignFileCase& c = GetParam();
  const fs::path file = root / "RINGPICK.EXE";
  std::string before(c.size, '\0');
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>(0x4D + i * 7);
  std::ofstream(file, std::ios::binary) << before;
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(a == "FILE" ? file.string() : a);

  auto ran = Run(RINGPICK_CFG_PATH, args);

  EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
  if (*c.error) {
    EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
  } else {
    EXPECT_EQ(ran.err, "");
  }
  std::string expected = before;
  if (c.changes) expected.replace(0, 2, std::string("\x02\x00", 2));
  EXPECT_EQ(ReadAll(file), expected);
  // Shown only when taken: "port=" leads what is shown.
  EXPECT_EQ(ran.out.starts_with("port="), c.exitCode == 0) << ran.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigToolFileTest,
    ::testing::Values(
        ForeignFileCase{"ProgramNotChanged",
                        3000,
                        {"FILE", "port=2"},
                        1,
                        "holds 3000 bytes, not one settings record (67 bytes)",
                        false},
        ForeignFileCase{"ProgramNotShown", 3000, {"FILE"}, 1, "holds 3000 bytes", false},
        ForeignFileCase{"ProgramNotReset", 3000, {"--defaults", "FILE"}, 1, "--force", false},
        ForeignFileCase{"OneByteOver", 68, {"FILE"}, 1, "holds 68 bytes", false},
        ForeignFileCase{"ShortFile",
                        6,
                        {"FILE", "port=2"},
                        1,
                        "holds 6 bytes, not one settings record (67 bytes)",
                        false},
        ForeignFileCase{"ShortFileForcedStillNeedsDefaults",
                        6,
                        {"--force", "FILE", "port=2"},
                        1,
                        "--force --defaults",
                        false},
        ForeignFileCase{
            "ForcedChangesTheFirstRecordOnly", 3000, {"--force", "FILE", "port=2"}, 0, "", true},
        ForeignFileCase{
            "ForceAfterTheAssignments", 3000, {"FILE", "port=2", "--force"}, 0, "", true},
        ForeignFileCase{"ForcedShowOnly", 3000, {"--force", "FILE"}, 0, "", false},
        ForeignFileCase{"OneRecordNeedsNoForce", 67, {"FILE", "port=2"}, 0, "", true},
        ForeignFileCase{"AnUnknownOptionIsNotAFile",
                        3000,
                        {"--bogus", "FILE", "port=2"},
                        2,
                        "unknown option --bogus",
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramsTest, TheConfigToolNamesAnUnknownOptionAsSuch) {
  auto ran = Run(RINGPICK_CFG_PATH, {"--bogus"});
  EXPECT_EQ(ran.exitCode, 2);
  EXPECT_EQ(ran.err, "ringpick-cfg: unknown option --bogus (see --help)\n");
}

TEST_F(ProgramsTest, AFileThatCannotBeReadIsNamedWithTheReason) {
  fs::create_directory(root / "folder.rps");
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--script", (root / "missing.rps").string()},
       "cannot read the script " + (root / "missing.rps").string() +
           " (No such file or directory)"},
      {{"--script", (root / "folder.rps").string()},
       "cannot read the script " + (root / "folder.rps").string() + " (Is a directory)"},
      {{"--com", "1=modem," + (root / "net.tbl").string(), "--script", "-"},
       "cannot read " + (root / "net.tbl").string() + " (No such file or directory)"},
  };
  for (const auto& c : cases) {
    auto pc = Run(RINGPICK_PC_PATH, c.args);
    EXPECT_EQ(pc.exitCode, 2) << c.error;
    EXPECT_NE(pc.err.find(c.error), std::string::npos) << pc.err;
  }
}

TEST_F(ProgramsTest, ABadWebAddressIsAUsageError) {
  for (const char* address : {"127.0.0.1:99999", "99999"}) {
    auto pc = Run(RINGPICK_PC_PATH, {"--web", address});
    EXPECT_EQ(pc.exitCode, 2);
    EXPECT_NE(pc.err.find("--web wants [ADDR:]PORT"), std::string::npos) << pc.err;
    // Said as every other option error is.
    EXPECT_TRUE(pc.err.ends_with("' (see --help)\n")) << pc.err;
  }
}

}  // namespace
