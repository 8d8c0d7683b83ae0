// A machine with only the DOS kernel, a program registry and stand-ins for
// the BIOS video and keyboard services, over a fresh host folder as C:.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "pc/board/machine.h"
#include "pc/board/wiring.h"
#include "pc/dos/dos.h"
#include "pc/dos/program_registry.h"

namespace pc::testing {

// A program whose Main is a test's lambda.
class LambdaProgram : public Program {
 public:
  LambdaProgram(const ProgramRun& run, std::function<void(const ProgramRun&)> body)
      : run_(run), body_(std::move(body)) {}
  void Main() override { body_(run_); }

 private:
  ProgramRun run_;
  std::function<void(const ProgramRun&)> body_;
};

class DosFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kScratch = 0xD000;  // free memory outside DOS's arena
  static constexpr uint16_t kBiosSegment = 0xF000;

  DosFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (auto& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    folder = std::filesystem::temp_directory_path() /
             ("dos_test_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    config.drives.push_back(DriveConfig{'C', folder, false, std::nullopt});
  }
  ~DosFixture() override {
    machine.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Builds and powers on the machine from `config`; `drivers` adds the
  // components the kernel comes after, as the board adds them.
  void Start(const std::function<void(Machine&)>& drivers = {}) {
    machine = std::make_unique<Machine>(config);
    registry = &WirePrograms(*machine, specs);
    if (drivers) drivers(*machine);
    dos = &machine->Add<Dos>(*machine);
    for (auto& [name, hooks] : devices) dos->AddCharacterDevice(name, hooks);
    machine->PowerOn();
    InstallBios();
    Cpu& c = machine->cpu();
    c.r.ss = 0x0050;
    c.r.sp = 0x0200;
    c.r.ds = c.r.es = kScratch;
    c.r.Set(Flag::Interrupt, true);
  }

  void InstallBios() {
    Memory& mem = machine->memory();
    CodeMap& code = machine->code();
    code.Register(MakeFar(kBiosSegment, 0x0000), "video stand-in", [this](Cpu& c) {
      if (c.r.AH() == 0x0E) screen += static_cast<char>(c.r.AL());
    });
    mem.SetVector(0x10, MakeFar(kBiosSegment, 0x0000));
    code.Register(MakeFar(kBiosSegment, 0x0010), "keyboard stand-in", [this](Cpu& c) {
      if (c.r.AH() == 0x01) {
        c.r.SetZeroFlag(keys.empty());
        if (!keys.empty()) c.r.ax = keys.front();
      } else if (c.r.AH() == 0x00) {
        while (keys.empty()) c.Halt();
        c.r.ax = keys.front();
        keys.pop_front();
      }
    });
    mem.SetVector(0x16, MakeFar(kBiosSegment, 0x0010));
  }

  // A key as the BIOS gives it: scan code high, character low.
  void Type(const std::string& text) {
    for (char ch : text) keys.push_back(static_cast<uint8_t>(ch));
  }

  // Interrupt 21h with the given AX; `setup` sets the other registers.
  Regs Call(uint16_t ax, const std::function<void(Regs&)>& setup = {}) {
    Cpu& c = machine->cpu();
    c.r.ax = ax;
    if (setup) setup(c.r);
    c.Int(0x21);
    return c.r;
  }

  // A zero-terminated string in scratch memory at `offset`.
  FarPtr Text(uint16_t offset, const std::string& s) {
    machine->memory().WriteAsciiz(MakeFar(kScratch, offset), s);
    return MakeFar(kScratch, offset);
  }

  Regs CallPath(uint16_t ax, const std::string& path, const std::function<void(Regs&)>& more = {}) {
    FarPtr p = Text(0x0000, path);
    return Call(ax, [&](Regs& r) {
      r.ds = p.segment;
      r.dx = p.offset;
      if (more) more(r);
    });
  }

  // Creates a file through DOS and writes `content`; returns the handle closed.
  void CreateFile(const std::string& path, const std::string& content, uint16_t attributes = 0) {
    Regs r = CallPath(0x3C00, path, [&](Regs& x) { x.cx = attributes; });
    ASSERT_FALSE(r.Carry()) << path << " error " << r.ax;
    uint16_t handle = r.ax;
    machine->memory().CopyIn(
        Linear{kScratch} << 4 | 0x1000,
        std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    r = Call(0x4000, [&](Regs& x) {
      x.bx = handle;
      x.cx = static_cast<uint16_t>(content.size());
      x.ds = kScratch;
      x.dx = 0x1000;
    });
    ASSERT_FALSE(r.Carry());
    ASSERT_EQ(r.ax, content.size());
    ASSERT_FALSE(Call(0x3E00, [&](Regs& x) { x.bx = handle; }).Carry());
  }

  std::string HostText(const std::filesystem::path& p) {
    std::ifstream in(folder / p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A program in the registry and its file on C:; before or after Start.
  void AddProgram(const std::string& name, std::function<void(const ProgramRun&)> body,
                  uint16_t loadParagraphs = 0x40, uint16_t stackBytes = 0x400) {
    ProgramSpec programSpec;
    programSpec.name = name;
    programSpec.loadParagraphs = loadParagraphs;
    programSpec.stackBytes = stackBytes;
    programSpec.create = [body](const ProgramRun& run) {
      return std::make_unique<LambdaProgram>(run, body);
    };
    auto file = MakeProgramFile(programSpec);
    std::ofstream(folder / (name + ".EXE"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    if (registry) registry->Add(programSpec);
    specs.push_back(std::move(programSpec));
  }

  // EXEC of `path` with `tail` from the current context; `environment` 0
  // copies the caller's.
  Regs Exec(const std::string& path, const std::string& tail = "", uint16_t environment = 0) {
    Memory& mem = machine->memory();
    FarPtr p = Text(0x0000, path);
    mem.Write8(MakeFar(kScratch, 0x0200), static_cast<uint8_t>(tail.size()));
    mem.WriteAsciiz(MakeFar(kScratch, 0x0201), tail);
    mem.Write8(MakeFar(kScratch, static_cast<uint16_t>(0x0201 + tail.size())), '\r');
    auto& params = mem.Ref<ExecParams>(MakeFar(kScratch, 0x0100));
    params = ExecParams{};
    params.environment = environment;
    params.commandTail = MakeFar(kScratch, 0x0200);
    return Call(0x4B00, [&](Regs& r) {
      r.ds = p.segment;
      r.dx = p.offset;
      r.es = kScratch;
      r.bx = 0x0100;
    });
  }

  // DOS called from inside a program's code.
  static Regs Dos21(Processor& c, uint16_t ax, const std::function<void(Regs&)>& setup = {}) {
    c.r.ax = ax;
    if (setup) setup(c.r);
    c.Int(0x21);
    return c.r;
  }

  std::filesystem::path folder;
  MachineConfig config;
  std::vector<ProgramSpec> specs;
  std::vector<std::pair<std::string, CharacterDeviceHooks>> devices;
  std::unique_ptr<Machine> machine;
  ProgramRegistry* registry = nullptr;
  Dos* dos = nullptr;
  std::string screen;
  std::deque<uint16_t> keys;
};

}  // namespace pc::testing
