/*
 * Replays recorded processor cases and reports where the core's result differs. Run loads a case's
 * registers and memory, logs the addresses the core writes, compares the end state with the
 * recorded one, and zeroes the memory it touched. The bus and the write log outlive a single Run,
 * so each case relies on the cleanup of the one before, and one runner must not run two cases at
 * once. ReadGzipJson supplies the parsed cases.
 */
#include "suite_case.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "pc/cpu286/core.h"
#include "pc/cpu286/flat_bus.h"

namespace cpu_suite {
namespace {

using pc::cpu286::FlatBus;

// The order must match the pointer array in Field, and flags must stay last, because Run picks the
// flags mask by the last index.
constexpr std::array<const char*, 14> kRegNames = {"ax", "bx", "cx", "dx", "cs", "ss", "ds",
                                                   "es", "sp", "bp", "si", "di", "ip", "flags"};

uint16_t& Field(pc::Regs& r, size_t i) {
  uint16_t* fields[] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.cs, &r.ss, &r.ds,
                        &r.es, &r.sp, &r.bp, &r.si, &r.di, &r.ip, &r.flags};
  return *fields[i];
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

struct CaseRunner::Impl {
  FlatBus bus;
  std::vector<uint32_t> written;
};

CaseRunner::CaseRunner() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
CaseRunner::~CaseRunner() = default;

CaseOutcome CaseRunner::Run(const nlohmann::json& testCase, uint16_t flagsMask) {
  FlatBus& bus = impl_->bus;
  const auto& initial = testCase.at("initial");
  const auto& final = testCase.at("final");

  pc::Regs regs;
  pc::Regs expected;
  for (size_t i = 0; i < kRegNames.size(); ++i) {
    Field(regs, i) = initial.at("regs").at(kRegNames[i]).get<uint16_t>();
    const auto& changed = final.at("regs");
    // The final state may leave out a register, which then must keep its initial value: with ax
    // 1234h at the start and no final ax, 1234h is expected.
    Field(expected, i) =
        changed.contains(kRegNames[i]) ? changed[kRegNames[i]].get<uint16_t>() : Field(regs, i);
  }
  // Real mode cannot hold IOPL and NT.
  regs.flags = pc::cpu286::RealModeFlags(regs.flags);

  std::unordered_map<uint32_t, uint8_t> before;
  for (const auto& cell : initial.at("ram")) {
    const uint32_t at = cell[0].get<uint32_t>();
    before[at] = cell[1].get<uint8_t>();
    bus.Write8(at, cell[1].get<uint8_t>());
  }

  // The log still holds the previous case's addresses. Logging starts after the loading above, so
  // that only the core's own writes count.
  impl_->written.clear();
  bus.LogWrites(&impl_->written);
  pc::cpu286::Core<FlatBus> core(regs, bus);
  // A case is one instruction and a HLT; a bound keeps a runaway finite.
  const pc::cpu286::RunExit exit = core.Run(100000);
  // Detached before the cleanup below, whose writes could otherwise grow the list it is walking.
  bus.LogWrites(nullptr);

  std::ostringstream failure;
  if (exit != pc::cpu286::RunExit::Halted) failure << "  did not reach the HLT\n";
  for (size_t i = 0; i < kRegNames.size(); ++i) {
    const uint16_t mask = i == kRegNames.size() - 1 ? flagsMask : 0xFFFF;
    if ((Field(regs, i) & mask) != (Field(expected, i) & mask)) {
      failure << "  " << kRegNames[i] << " expected " << Hex(Field(expected, i), 4) << " actual "
              << Hex(Field(regs, i), 4) << "\n";
    }
  }

  // The flags word an exception pushed is compared through the mask too. It
  // lies at SS:SP+4 of the final state; the suite's flag_address says so
  // too, except on an odd SP, where it is one byte low.
  int64_t flagAddress = -1;
  if (testCase.contains("exception")) {
    // An exception pushes flags, CS and IP, which leaves flags 4 above SP. The cast wraps the
    // offset within the segment: SS 1000h and SP FFFEh give offset 0002h, address 10002h.
    flagAddress = (int64_t{expected.ss} << 4) + static_cast<uint16_t>(expected.sp + 4);
  }
  std::unordered_map<uint32_t, uint8_t> after;
  for (const auto& cell : final.at("ram")) after[cell[0].get<uint32_t>()] = cell[1].get<uint8_t>();
  for (const auto& [at, value] : after) {
    uint8_t mask = 0xFF;
    if (at == flagAddress) mask = static_cast<uint8_t>(flagsMask);
    if (at == flagAddress + 1) mask = static_cast<uint8_t>(flagsMask >> 8);
    const uint8_t actual = bus.Read8(at);
    if ((actual & mask) != (value & mask)) {
      failure << "  ram " << Hex(at, 6) << " expected " << Hex(value, 2) << " actual "
              << Hex(actual, 2) << "\n";
    }
  }
  // A byte written where the case expects no change must hold its old value.
  for (const uint32_t at : impl_->written) {
    if (after.count(at) != 0) continue;
    const auto old = before.find(at);
    // A byte the case never loaded was zero, since the bus is all zero between cases.
    const uint8_t was = old == before.end() ? 0 : old->second;
    if (bus.Read8(at) != was) {
      failure << "  ram " << Hex(at, 6) << " expected " << Hex(was, 2) << " (unchanged) actual "
              << Hex(bus.Read8(at), 2) << "\n";
    }
  }

  // Must follow the comparisons, which still read the bus. Both lists are needed: the core may
  // write bytes the case never loaded, and loaded bytes may never be written.
  for (const uint32_t at : impl_->written) bus.Write8(at, 0);
  for (const auto& [at, value] : before) bus.Write8(at, 0);

  CaseOutcome outcome;
  outcome.passed = failure.str().empty();
  if (!outcome.passed) {
    std::ostringstream report;
    report << "  case " << testCase.value("idx", -1) << " \"" << testCase.value("name", "")
           << "\" bytes";
    for (const auto& b : testCase.at("bytes")) report << " " << Hex(b.get<unsigned>(), 2);
    report << "\n  initial ";
    for (size_t i = 0; i < kRegNames.size(); ++i) {
      // Taken from the JSON, because `regs` holds the state after the run by now.
      report << " " << kRegNames[i] << "=" << Hex(initial["regs"][kRegNames[i]].get<unsigned>(), 4);
    }
    report << "\n  expected";
    for (size_t i = 0; i < kRegNames.size(); ++i)
      report << " " << kRegNames[i] << "=" << Hex(Field(expected, i), 4);
    report << "\n  actual  ";
    for (size_t i = 0; i < kRegNames.size(); ++i)
      report << " " << kRegNames[i] << "=" << Hex(Field(regs, i), 4);
    if (testCase.contains("exception")) {
      report << "\n  exception " << testCase["exception"].at("number").get<int>();
    }
    report << "\n" << failure.str();
    outcome.report = report.str();
  }
  return outcome;
}

nlohmann::json ReadGzipJson(const std::string& path) {
  // The deleter closes the file on every way out, including the throws below.
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const int n = gzread(file.get(), buffer, sizeof buffer);
    if (n < 0) throw std::runtime_error("cannot read " + path);
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return nlohmann::json::parse(text);
}

}  // namespace cpu_suite
