// Every seed of every fuzz target, run through the target with the normal
// compiler: a target traps on a broken property, so a seed that once found a
// fault fails here when the fault comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define RINGPICK_FUZZ_TARGET(name) extern "C" int RingPickFuzz_##name(const uint8_t*, size_t);
#include "fuzz_target_list.inc"
#undef RINGPICK_FUZZ_TARGET

namespace {

using Entry = int (*)(const uint8_t*, size_t);

struct Target {
  const char* name;
  Entry entry;
};

const Target kTargets[] = {
#define RINGPICK_FUZZ_TARGET(name) {#name, RingPickFuzz_##name},
#include "fuzz_target_list.inc"
#undef RINGPICK_FUZZ_TARGET
};

struct Seed {
  std::string target;
  Entry entry;
  std::filesystem::path file;
};

std::vector<Seed> AllSeeds() {
  std::vector<Seed> seeds;
  for (const Target& t : kTargets) {
    const std::filesystem::path dir = std::filesystem::path(RINGPICK_FUZZ_CORPUS) / t.name;
    std::vector<std::filesystem::path> files;
    std::error_code ec;  // a missing folder gives no seeds, which the test below reports
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) seeds.push_back({t.name, t.entry, f});
  }
  return seeds;
}

std::string TestName(const Seed& seed) {
  std::string name = seed.target + "_" + seed.file.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class SeedReplayTest : public ::testing::TestWithParam<Seed> {};

TEST_P(SeedReplayTest, RunsWithoutTrap) {
  std::ifstream in(GetParam().file, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().file;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SeedReplayTest, ::testing::ValuesIn(AllSeeds()),
                         [](const auto& info) { return TestName(info.param); });

// Every target keeps seeds in the tree.
TEST(SeedCorpusTest, EveryTargetHasSeeds) {
  const auto seeds = AllSeeds();
  for (const Target& t : kTargets) {
    EXPECT_TRUE(std::any_of(seeds.begin(), seeds.end(), [&](const Seed& s) {
      return s.target == t.name;
    })) << t.name;
  }
}

}  // namespace
