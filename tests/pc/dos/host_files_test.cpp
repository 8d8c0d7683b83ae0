// Host file operations beneath a folder: no link is followed at any
// component, and a replaced file is either the old one or the new one.
#include "pc/dos/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "file_size_limit.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
 protected:
  HostFilesTest() {
    std::string name =
        (std::filesystem::temp_directory_path() / "ringpick-host-files-XXXXXX").string();
    root = mkdtemp(name.data());
    fs::create_directories(root / "drive" / "sub");
    std::ofstream(root / "secret.txt") << "outside";
    std::ofstream(root / "drive" / "sub" / "inside.txt") << "inside";
    folder = HostFd(::open((root / "drive").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ~HostFilesTest() override { fs::remove_all(root); }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root;
  HostFd folder;
};

struct BeneathCase {
  const char* name;
  Beneath how;
};

class OpenBeneathTest : public HostFilesTest, public ::testing::WithParamInterface<BeneathCase> {};

TEST_P(OpenBeneathTest, OpensInsideAndRefusesEveryWayOut) {
  Beneath how = GetParam().how;
  fs::create_directory_symlink(root, root / "drive" / "up");
  fs::create_symlink(root / "secret.txt", root / "drive" / "sub" / "file.txt");
  // Links that stay inside are not followed either: the drive shows no link.
  fs::create_symlink("inside.txt", root / "drive" / "sub" / "alias.txt");
  fs::create_directory_symlink("sub", root / "drive" / "insub");

  HostFd inside(OpenBeneath(folder.Get(), "sub/inside.txt", O_RDONLY, 0, how));
  EXPECT_TRUE(inside.Valid());
  for (const char* path : {"up/secret.txt", "sub/file.txt", "../secret.txt", "sub/../../secret.txt",
                           "sub/alias.txt", "insub/inside.txt"}) {
    HostFd fd(OpenBeneath(folder.Get(), path, O_RDONLY, 0, how));
    EXPECT_FALSE(fd.Valid()) << path;
  }
  HostFd created(OpenBeneath(folder.Get(), "up/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0644, how));
  EXPECT_FALSE(created.Valid());
  EXPECT_FALSE(fs::exists(root / "new.txt"));
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenBeneathTest,
                         ::testing::Values(BeneathCase{"Openat2", Beneath::Openat2},
                                           BeneathCase{"ComponentWise", Beneath::ComponentWise}),
                         [](const auto& info) { return std::string(info.param.name); });

std::span<const uint8_t> Bytes(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST_F(HostFilesTest, ReplacingNeverWritesThroughALink) {
  // A link where the file is, and links where a fixed temporary name would be.
  fs::create_symlink(root / "secret.txt", root / "drive" / "NOTES.TXT");
  fs::create_symlink(root / "secret.txt", root / "drive" / "NOTES.TXT.new");
  fs::create_symlink(root / "secret.txt", root / "drive" / ".NOTES.TXT.new");

  EXPECT_EQ(ReplaceFileAt(folder.Get(), "NOTES.TXT", Bytes("mine")), 0);

  EXPECT_EQ(Read(root / "secret.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(root / "drive" / "NOTES.TXT"));
  EXPECT_EQ(Read(root / "drive" / "NOTES.TXT"), "mine");
}

// A full disk stands in as the file size limit: writes past it fail as a
// full disk's do.
TEST_F(HostFilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  std::ofstream(root / "drive" / "KEEP.TXT") << "old";
  int error = 0;
  {
    testing::FileSizeLimit full(4);
    error = ReplaceFileAt(folder.Get(), "KEEP.TXT", Bytes("much longer than four bytes"));
  }
  EXPECT_NE(error, 0);
  EXPECT_EQ(Read(root / "drive" / "KEEP.TXT"), "old");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(root / "drive")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace pc
