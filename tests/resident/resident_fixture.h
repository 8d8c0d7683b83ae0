// A whole simulated PC with a stand-in resident program built on the
// resident manager, for tests that press the hotkey over real programs and
// look at real memory, vectors, memory blocks and swap files.
//
// Programs on drive C:
//   HOST.EXE    the shell: runs the test's script (fixture.host)
//   POPTSR.EXE  installs like RINGPICK with a stand-in pop-up procedure;
//               "/U" removes the resident copy, "/F" lists the registry,
//               "/N:NAME" publishes under another name, "/INPLACE" forces
//               the in-place method
//   VICTIM.EXE  fills its memory with a pattern (and an EMS page of its own
//               when EMS is there), runs fixture.victim (by default: waits
//               for one key through interrupt 16h function 00h), then checks
//               that everything is as it left it
//   HOOKTSR.EXE the demo program that hooks interrupts and stays resident
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/image_layout.h"
#include "base/program_data.h"
#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/scan_codes.h"
#include "pc/dos/dos.h"
#include "pc/dos/program_registry.h"
#include "pc/ems/ems_driver.h"
#include "pc/machine/errors.h"
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"
#include "pc/runtime/runtime.h"
#include "pc/xms/xms_driver.h"
#include "resident/memory_services.h"
#include "resident/resident_manager.h"
#include "resident/swap_kernel.h"

namespace ringpick::testing {

// Kept by the stand-in in its data segment, after ProgramData: it goes out
// and comes back with the image.
struct StandInRecord {
  pc::FarPtrField pattern;  // a heap block filled with PatternByte()
  pc::Le16 patternBytes;
  pc::Le16 popups;
  pc::ShortString<20> name;
};

inline constexpr uint16_t kStandInRecordOffset = static_cast<uint16_t>(
    (pc::Runtime::ProgramDataOffset() + sizeof(ProgramData) + 15) & ~size_t{15});
inline constexpr uint16_t kStandInDataBytes =
    static_cast<uint16_t>(kStandInRecordOffset + sizeof(StandInRecord));
inline constexpr uint16_t kStandInPopupEntry = layout::kDialingEntries;
inline constexpr uint16_t kPatternBytes = 12000;
inline constexpr uint16_t kHotkey = 0x0C20;  // Ctrl+Alt+D

inline uint8_t PatternByte(pc::Linear a, uint8_t seed) {
  return static_cast<uint8_t>((a * 2654435761u >> 13) ^ seed);
}

enum class Medium { Ems, Xms, DiskInPlace, DiskTwoFiles };

inline const char* MediumName(Medium m) {
  switch (m) {
    case Medium::Ems:
      return "Ems";
    case Medium::Xms:
      return "Xms";
    case Medium::DiskInPlace:
      return "DiskInPlace";
    case Medium::DiskTwoFiles:
      return "DiskTwoFiles";
  }
  return "?";
}

// Whether the memory managers of the other media stay in the machine.
enum class OtherMemory { Off, Present };
// Where drive C:'s host folder lies: a memory file system keeps long runs
// from waiting on the host disk, where there is one.
enum class HostFolder { Temporary, InMemory };

struct McbEntry {
  uint16_t segment;
  uint16_t owner;
  uint16_t paragraphs;
  friend bool operator==(const McbEntry&, const McbEntry&) = default;
};

class ResidentPc {
 public:
  // What a pop-up of the stand-in sees.
  struct Popup {
    pc::Runtime& rt;
    ResidentContext ctx;
  };

  // `cSizeKb`: a size limit for drive C:, which sets its free space.
  explicit ResidentPc(Medium medium, pc::MachineConfig base = {},
                      std::optional<uint32_t> cSizeKb = {}, OtherMemory other = OtherMemory::Off,
                      HostFolder where = HostFolder::Temporary)
      : medium_(medium) {
    static int serial = 0;
    std::filesystem::path root = std::filesystem::temp_directory_path();
    std::error_code ec;
    if (where == HostFolder::InMemory && std::filesystem::is_directory("/dev/shm", ec)) {
      root = "/dev/shm";
    }
    folder_ =
        root / ("ringpick-resident-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "c");
    std::filesystem::create_directories(folder_ / "a");
    config_ = std::move(base);
    config_.drives = {pc::DriveConfig{'C', folder_ / "c", false, cSizeKb},
                      pc::DriveConfig{'A', folder_ / "a", true, {}}};
    config_.shell = "C:\\HOST.EXE";
    if (other == OtherMemory::Off) {
      if (medium != Medium::Ems) config_.emsKb = 0;
      if (medium != Medium::Xms) config_.xmsKb = 0;
    }
    machine_ = pc::console::BuildRingPickPc(config_);
    auto& registry = machine_->Get<pc::ProgramRegistry>();
    registry.Add(HostSpec());
    registry.Add(StandInSpec());
    registry.Add(VictimSpec());
    for (const auto& programSpec : registry.All()) {
      std::ofstream out(folder_ / "c" / pc::programs::ProgramFileName(programSpec),
                        std::ios::binary);
      auto bytes = pc::MakeProgramFile(programSpec);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }
  ~ResidentPc() { std::filesystem::remove_all(folder_); }

  pc::Machine& machine() { return *machine_; }
  pc::Memory& memory() { return machine_->memory(); }
  pc::EventLog& log() { return machine_->log(); }
  std::filesystem::path DriveC() const { return folder_ / "c"; }
  Medium medium() const { return medium_; }

  // Runs the machine until HOST ends; the text of a machine fault, or
  // nothing.
  std::string Run() {
    try {
      machine_->Run();
    } catch (const pc::MachineFault& fault) {
      return std::string("machine fault: ") + fault.what();
    }
    return {};
  }

  int Count(std::string_view event) const {
    auto events = machine_->log().Events();
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const auto& e) { return e.rfind(event, 0) == 0; }));
  }
  bool Logged(std::string_view event) const { return Count(event) > 0; }

  // Schedules key strokes `delayUs` from now.
  void PressIn(pc::Micros delayUs, std::string_view key, uint8_t modifiers) {
    auto name = pc::FindKey(key);
    if (!name) throw std::logic_error("no key named " + std::string(key));
    auto codes = pc::KeyStrokeScanCodes(*name, modifiers);
    machine_->scheduler().In(delayUs, [this, codes] {
      lastPressUs = machine_->scheduler().Now();
      machine_->Get<pc::KeyboardController>().Feed(codes);
    });
  }
  void HotkeyIn(pc::Micros delayUs) { PressIn(delayUs, "d", pc::kModCtrl | pc::kModAlt); }

  std::vector<McbEntry> MemoryBlocks() {
    std::vector<McbEntry> blocks;
    pc::Memory& m = memory();
    for (uint16_t seg = pc::Dos::kFirstMcbSegment;;) {
      pc::Linear a = pc::Linear{seg} << 4;
      uint8_t type = m.Read8(a);
      if (type != 'M' && type != 'Z') {
        blocks.push_back(McbEntry{seg, 0xFFFF, 0xFFFF});  // the chain is broken here
        break;
      }
      McbEntry e{seg, m.Read16(a + 1), m.Read16(a + 3)};
      // Neighbouring free blocks count as one, however DOS joins them.
      if (!blocks.empty() && blocks.back().owner == 0 && e.owner == 0) {
        blocks.back().paragraphs =
            static_cast<uint16_t>(blocks.back().paragraphs + 1 + e.paragraphs);
      } else {
        blocks.push_back(e);
      }
      if (type == 'Z') break;
      seg = static_cast<uint16_t>(seg + e.paragraphs + 1);
    }
    return blocks;
  }
  std::vector<pc::FarPtr> Vectors() {
    std::vector<pc::FarPtr> v;
    for (int i = 0; i < 256; ++i) v.push_back(memory().Vector(static_cast<uint8_t>(i)));
    return v;
  }

  std::vector<uint8_t> ReadHostFile(const std::string& name) {
    std::ifstream in(DriveC() / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // The script the shell runs; Exec helpers for it.
  std::function<void(pc::Runtime&)> host;
  // Runs inside every pop-up of the stand-in, after its own checks.
  std::function<void(Popup&)> popup;
  // What VICTIM does between filling and checking its memory.
  std::function<void(pc::Runtime&)> victim;
  // Called by the stand-in just before GoResident.
  std::function<void(pc::Runtime&, ResidentManager&)> beforeGoResident;

  // The stand-in's PSP once it ran; the image as it was right before
  // GoResident (PSP + 417 paragraphs to the kept end) and SS:SP then.
  uint16_t standInPsp = 0;
  // When the last scheduled key stroke began.
  pc::Micros lastPressUs = 0;
  std::vector<uint8_t> imageAtInstall;
  pc::FarPtr stackAtInstall;

  static pc::DosResult Exec(pc::Runtime& rt, std::string_view program, std::string_view tail) {
    std::string path = "C:\\";
    path.append(program).append(".EXE");
    std::string line;
    if (!tail.empty()) line.append(" ").append(tail);
    return rt.Exec(path, line);
  }

 private:
  pc::ProgramSpec HostSpec() {
    pc::ProgramSpec programSpec =
        pc::programs::MakeSpec("HOST", pc::programs::DataBytesFor(16), "test shell");
    programSpec.maxExtraParagraphs = 0x100;  // leaves the rest of memory to the programs it runs
    programSpec.create = [this](const pc::ProgramRun& run) {
      return std::make_unique<FnProgram>([this, run] {
        pc::Runtime rt = pc::programs::MakeRuntime(run, pc::programs::DataBytesFor(16));
        rt.Start();
        if (host) host(rt);
        rt.Halt(0);
      });
    };
    return programSpec;
  }

  pc::ProgramSpec VictimSpec() {
    pc::ProgramSpec programSpec =
        pc::programs::MakeSpec("VICTIM", pc::programs::DataBytesFor(16), "interrupted program");
    programSpec.maxExtraParagraphs = 0xFFFF;  // all of memory, as an EXE gets it
    programSpec.create = [this](const pc::ProgramRun& run) {
      return std::make_unique<FnProgram>([this, run] {
        pc::Runtime rt = pc::programs::MakeRuntime(run, pc::programs::DataBytesFor(16));
        rt.Start();
        RunVictim(rt);
        rt.Halt(0);
      });
    };
    return programSpec;
  }

  void RunVictim(pc::Runtime& rt) {
    pc::Memory& m = rt.memory();
    pc::Cpu& cpu = machine().cpu();
    pc::Linear from = rt.HeapOrg().ToLinear();
    pc::Linear to = rt.HeapEnd().ToLinear();
    for (pc::Linear a = from; a < to; ++a) m.Write8(a, PatternByte(a, 0x3C));
    // An EMS page of its own, mapped at physical page 1.
    uint16_t handle = 0xFFFF;
    if (machine_->Find<pc::EmsDriver>()) {
      cpu.r.ax = 0x4300;
      cpu.r.bx = 1;
      cpu.Int(0x67);
      if (cpu.r.AH() == 0) handle = cpu.r.dx;
      cpu.r.ax = 0x4401;
      cpu.r.bx = 0;
      cpu.r.dx = handle;
      cpu.Int(0x67);
      m.Fill(0xE4000, 16384, 0x5A);
    }
    if (victim) {
      victim(rt);
    } else {
      cpu.r.ax = 0x0000;
      cpu.Int(0x16);
      rt.Log("victim key " + pc::programs::Hex4(cpu.r.ax));
    }
    bool ok = true;
    for (pc::Linear a = from; a < to && ok; ++a) ok = m.Read8(a) == PatternByte(a, 0x3C);
    if (handle != 0xFFFF) {
      auto* ems = machine_->Find<pc::EmsDriver>();
      ok = ok && ems->IsMapped(1, handle, 0) && m.Read8(0xE4000) == 0x5A &&
           m.Read8(0xE4000 + 16383) == 0x5A;
      cpu.r.ax = 0x4500;
      cpu.r.dx = handle;
      cpu.Int(0x67);
    }
    rt.Log(ok ? "victim ok" : "victim corrupt");
  }

  pc::ProgramSpec StandInSpec() {
    pc::ProgramSpec programSpec;
    programSpec.name = "POPTSR";
    programSpec.loadParagraphs = layout::kDataParas + 0x200 - 0x10;
    programSpec.stackBytes = 0x4000;
    programSpec.minExtraParagraphs = 0x400;
    programSpec.description = "resident stand-in";
    programSpec.create = [this](const pc::ProgramRun& run) {
      return std::make_unique<FnProgram>([this, run] { RunStandIn(run); });
    };
    return programSpec;
  }

  void RunStandIn(const pc::ProgramRun& run) {
    pc::ProgramPlatform& m = run.platform;
    pc::Runtime rt(m, run.psp, static_cast<uint16_t>(run.psp + layout::kDataParas),
                   kStandInDataBytes);
    rt.Start();
    ResidentManager manager(m, run.psp);
    manager.StartUp();
    std::string tail = rt.CommandTail();
    std::string name = "RINGPICK";
    if (auto at = tail.find("/N:"); at != std::string::npos) {
      name = tail.substr(at + 3, tail.find(' ', at) - at - 3);
    }
    pc::Cpu& cpu = machine().cpu();
    if (tail.find("/U") != std::string::npos) {
      pc::FarPtr block = manager.FindResidentByName(name);
      if (block.IsNull()) {
        cpu.log().Log("removal none");
        rt.Halt(0);
      }
      manager.UnhookAllVectors();
      auto& b = m.memory().Ref<ResidentBlock>(block);
      uint32_t result = 0;
      if (!b.remote.IsNull()) {
        cpu.CallFar(b.remote);
        result = b.result;
      }
      cpu.log().Log("removal result " + std::to_string(result));
      rt.Halt(0);
    }
    if (tail.find("/PROBE") != std::string::npos) {
      MemoryServices services(manager.context());
      const ResidentState& s = manager.context().state();
      pc::FarPtr inDos = s.inDos, critical = s.criticalError;
      cpu.log().Log("probe ems " + std::to_string(services.EmsPresent()) + " xms " +
                    std::to_string(services.XmsPresent()) + " netware " +
                    std::to_string(services.NetWareLoggedIn()) + " freeQ " +
                    std::to_string(services.DiskFreeBytes('Q' - 'A' + 1)) + " freeC " +
                    std::to_string(services.DiskFreeBytes(3)) + " current " +
                    std::string(1, services.CurrentDriveLetter()));
      cpu.log().Log("probe critical " +
                    std::to_string(static_cast<int>(critical.ToLinear()) -
                                   static_cast<int>(inDos.ToLinear())) +
                    " idle-check " + std::to_string(s.idleCheck) + " fail " +
                    std::to_string(s.failAllowed) + " mouse " +
                    std::to_string(manager.context().Option(SwapOption::Mouse)));
      rt.Halt(0);
    }
    if (tail.find("/F") != std::string::npos) {
      std::string names;
      pc::FarPtr at = manager.FindResidentBlock();
      for (int n = 0; n < 64 && !at.IsNull(); ++n) {
        auto& b = m.memory().Ref<ResidentBlock>(at);
        names += " " + b.nameText.Str();
        at = b.next;
      }
      cpu.log().Log("registry" + names);
      cpu.log().Log(std::string("found RINGPICK ") +
                    (manager.FindResidentByName("RINGPICK").IsNull() ? "no" : "yes"));
      rt.Halt(0);
    }
    if (manager.IsInstalled(name)) {
      cpu.log().Log("already installed");
      rt.Halt(0);
    }
    standInPsp = run.psp;
    auto& record = m.memory().Ref<StandInRecord>(rt.DataAt(kStandInRecordOffset));
    pc::FarPtr pattern = rt.GetMem(kPatternBytes);
    for (uint16_t i = 0; i < kPatternBytes; ++i) {
      m.memory().Write8(pattern.ToLinear() + i, PatternByte(pattern.ToLinear() + i, 0xA7));
    }
    record.pattern = pattern;
    record.patternBytes = kPatternBytes;
    record.name = name;

    // The medium, as installation chooses it.
    SwapKernel kernel(manager.context());
    ManagerData& d = manager.context().data();
    uint16_t size = static_cast<uint16_t>(manager.UsedParagraphs() + 500);
    d.xmsAllowed = 1;
    if (kernel.CanUseXms(size)) {
      kernel.SetInPlaceSwap(true);
      kernel.SetSwapMessages(!kernel.CanUseXms(size));
    } else {
      d.xmsAllowed = 0;
      kernel.SetSwapMessages(!kernel.CanUseEms(size));
    }
    if (tail.find("/INPLACE") != std::string::npos) kernel.SetInPlaceSwap(true);

    rt.RegisterCode(
        pc::FarPtr{kStandInPopupEntry, static_cast<uint16_t>(run.psp + layout::kCodeParas)},
        "stand-in pop-up", [this, &m](pc::Processor&) { StandInPopup(m, m.cpu()); });
    manager.DefineHotkeyPopup(
        kHotkey,
        pc::FarPtr{kStandInPopupEntry, static_cast<uint16_t>(run.psp + layout::kCodeParas)},
        cpu.r.StackTop());
    manager.EnablePopups();
    manager.InstallResidentBlock(name, manager.RemoteUnloadAddress());
    if (beforeGoResident) beforeGoResident(rt, manager);
    uint16_t kept = static_cast<uint16_t>(manager.UsedParagraphs() + 500);
    pc::Linear start = pc::Linear{static_cast<uint16_t>(run.psp + layout::kResidentParas)} << 4;
    pc::Linear end = pc::Linear{static_cast<uint16_t>(run.psp + kept)} << 4;
    imageAtInstall.resize(end - start);
    m.memory().CopyOut(start, imageAtInstall);
    stackAtInstall = cpu.r.StackTop();
    manager.GoResident(kept, 0, "C:\\RP1.SWP", "C:\\RP2.SWP");
    cpu.log().Log("go resident failed");
    rt.Halt(0);
  }

  void StandInPopup(pc::ProgramPlatform& m, pc::Processor& cpu) {
    ResidentContext ctx = ResidentContext::ForCodeSegment(m, cpu.r.cs);
    pc::Runtime rt = ctx.Runtime();
    auto& record = m.memory().Ref<StandInRecord>(rt.DataAt(kStandInRecordOffset));
    pc::Linear p = pc::FarPtr(record.pattern).ToLinear();
    bool ok = record.patternBytes == kPatternBytes;
    for (uint16_t i = 0; i < kPatternBytes && ok; ++i) {
      ok = m.memory().Read8(p + i) == PatternByte(p + i, 0xA7);
    }
    record.popups = static_cast<uint16_t>(record.popups + 1);
    uint8_t inDos = m.memory().Read8(machine().Get<pc::Dos>().InDosAddress());
    m.Log("popup start " + record.name.Str() + " indos " + std::to_string(inDos) +
          (ok ? " image ok" : " image corrupt"));
    if (popup) {
      Popup run{rt, ctx};
      popup(run);
    }
    m.Log("popup end");
  }

  class FnProgram : public pc::Program {
   public:
    explicit FnProgram(std::function<void()> main) : main_(std::move(main)) {}
    void Main() override { main_(); }

   private:
    std::function<void()> main_;
  };

  Medium medium_;
  std::filesystem::path folder_;
  pc::MachineConfig config_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace ringpick::testing
