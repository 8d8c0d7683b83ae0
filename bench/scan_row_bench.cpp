// ScanRow over every row of generated 80x25 screens, the way the scan mode
// walks a screen: each row from column 1, call after call until the row is
// done. The screens are made from a fixed seed of words, numbers in every
// accepted form and near-misses. Goal: a whole screen in under 5 us.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "popup/phone_recognition.h"
#include "popup/recognition_fake_screen.h"

namespace {

using ringpick::testing_support::FakeRows;

constexpr int kWidth = 80;
constexpr int kRows = 25;
constexpr int kScreens = 64;

constexpr std::string_view kNumbers[] = {
    "555-1234",       "404-555-1234",        "(404)555-1234", "1-800-555-1234",
    "1 800 555 1234", "1-555-1234",          "1-5551234",     "2-555-1234",
    "555 1234",       "011 44 20 7946 0958", "011-555-1234",  "0112",
};
constexpr std::string_view kNearMisses[] = {
    "(404) 555-1234", "555  1234", "5551234",  "12 555-1234", "555.1234",
    "12-25-2026",     "$1,234.56", "404-555-", "(555)",       "1-2-3-4",
};
constexpr std::string_view kWords[] = {
    "Call",  "the",  "office", "at",  "or", "fax:", "Invoice", "total", "due",
    "Phone", "Name", "Smith,", "Ltd", "--", "|",    "Page",    "of",    "today.",
};

std::vector<FakeRows> MakeScreens() {
  std::mt19937 rng(19870401);
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  std::vector<FakeRows> screens;
  for (int s = 0; s < kScreens; ++s) {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) {
      std::string row;
      if (rng() % 8 == 0) {  // some rows stay blank, as on real screens
        rows.push_back(row);
        continue;
      }
      while (row.size() < kWidth) {
        uint32_t kind = rng() % 10;
        std::string_view token = kind < 2   ? pick(kNumbers)
                                 : kind < 4 ? pick(kNearMisses)
                                            : pick(kWords);
        row += token;
        row += rng() % 6 == 0 ? "  " : " ";
      }
      row.resize(kWidth);
      rows.push_back(row);
    }
    screens.emplace_back(rows, kWidth);
  }
  return screens;
}

void ScanScreens(benchmark::State& state, std::string_view areaCode) {
  std::vector<FakeRows> screens = MakeScreens();
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    FakeRows& screen = screens[next];
    next = (next + 1) % screens.size();
    // One number text for the whole screen, as the scan mode keeps it.
    pc::String255 number;
    for (int row = 1; row <= kRows; ++row) {
      ringpick::ScanResume resume{0, 1};
      do {
        if (ringpick::ScanRow(screen, row, areaCode, resume, number)) ++found;
        benchmark::DoNotOptimize(number);
      } while (resume.inRow);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);  // rows per second
  state.counters["numbersPerScreen"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_ScanScreenNoAreaCode(benchmark::State& state) {
  ScanScreens(state, "");
}
void BM_ScanScreenAreaCode404(benchmark::State& state) {
  ScanScreens(state, "404");
}

BENCHMARK(BM_ScanScreenNoAreaCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanScreenAreaCode404)->Unit(benchmark::kMicrosecond);

}  // namespace
