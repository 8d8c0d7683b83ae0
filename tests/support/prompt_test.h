// A whole simulated PC at the DOS prompt for tests: a drive folder of its
// own, keys fed through the keyboard controller, the screen read from video
// memory and the event log. A script of steps (type, press, wait until the
// screen shows a text) runs from a poll event in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/default_drive.h"
#include "console/drive_c.h"
#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/scan_codes.h"
#include "pc/dos/program_registry.h"
#include "pc/machine/errors.h"
#include "pc/programs/program_kit.h"
#include "pc/programs/programs.h"

namespace pc::test {

namespace fs = std::filesystem;

class PromptTest : public ::testing::Test {
 public:
  PromptTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("ringpick_pc_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~PromptTest() override { fs::remove_all(folder); }

  void Build(bool writeProtected = false) {
    MachineConfig config = machineConfig;
    config.drives.push_back(DriveConfig{'C', folder, writeProtected, {}});
    config.com = {"none", "none", "none", "none"};
    m = pc::console::BuildRingPickPc(config);
    auto& registry = m->Get<ProgramRegistry>();
    console::FillDriveWithPrograms(folder, registry, console::PowerOnTime(config));
    AddPrograms(registry);
  }

  // A test's own programs, known to the machine but on the drive only where
  // the test puts them.
  virtual void AddPrograms(ProgramRegistry&) {}

  void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void PutText(const std::string& name, const std::string& text) {
    PutFile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string ReadHost(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // --- The script: steps run from a poll event in virtual time ---

  void Type(const std::string& text) { steps.push_back({Step::Type, text, {}, 0}); }
  void Key(const std::string& name, uint8_t modifiers = kModNone) {
    steps.push_back({Step::KeyPress, name, {}, modifiers});
  }
  void Until(const std::string& text, Micros timeoutUs = 30 * kMicrosPerSecond) {
    steps.push_back({Step::Until, text, {}, timeoutUs});
  }
  void Wait(Micros us) { steps.push_back({Step::Wait, {}, {}, us}); }
  void Do(std::function<void()> fn) { steps.push_back({Step::Do, {}, std::move(fn), 0}); }
  // Types a command line and Enter.
  void Command(const std::string& line) { Type(line + "\r"); }

  // Starts the script's poll at every power-on, once the scheduler is
  // reset and before DOS boots.
  class ScriptDriver : public Component {
   public:
    explicit ScriptDriver(PromptTest& test) : test_(test) {}
    void PowerOn() override { test_.Poll(); }

   private:
    PromptTest& test_;
  };

  // Boots and runs the steps; true when every Until was met.
  bool Run() {
    m->Add<ScriptDriver>(*this);
    int code = m->Run();
    return code == 0 && failure.empty();
  }

  std::vector<std::string> Screen() {
    programs::TextScreen s = programs::ReadTextScreen(m->memory());
    std::vector<std::string> rows;
    for (int r = 0; r < s.rows; ++r) {
      std::string row;
      for (int c = 0; c < s.columns; ++c) {
        row.push_back(static_cast<char>(
            m->memory().Read8(FarPtr{static_cast<uint16_t>((r * s.columns + c) * 2), s.segment})));
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
  bool Shows(const std::string& text) {
    for (const auto& row : Screen()) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // A row that is exactly `text` (after its trailing blanks).
  bool ShowsRow(const std::string& text) {
    for (const auto& row : Screen()) {
      if (row == text) return true;
    }
    return false;
  }
  std::string ScreenDump() {
    std::string all;
    for (const auto& row : Screen()) all += row + "\n";
    return all;
  }

  struct Step {
    enum Kind { Type, KeyPress, Until, Wait, Do } kind;
    std::string text;
    std::function<void()> fn;
    uint64_t value;
  };

  void Poll() {
    m->scheduler().In(kPollUs, [this] {
      if (Advance()) Poll();
    });
  }

  // One poll: works on the current step; false when the script is over.
  bool Advance() {
    auto& keyboard = m->Get<KeyboardController>();
    while (next < steps.size()) {
      Step& s = steps[next];
      switch (s.kind) {
        case Step::Type: {
          if (!keyboard.Idle()) return true;
          if (typed == s.text.size()) {
            typed = 0;
            ++next;
            continue;
          }
          auto key = KeyForChar(s.text[typed++]);
          if (key)
            keyboard.Feed(KeyStrokeScanCodes(key->first, key->second ? kModLeftShift : kModNone));
          return true;
        }
        case Step::KeyPress: {
          if (!keyboard.Idle()) return true;
          auto key = FindKey(s.text);
          if (key) keyboard.Feed(KeyStrokeScanCodes(*key, static_cast<uint8_t>(s.value)));
          ++next;
          return true;
        }
        case Step::Until:
          if (deadline == 0) deadline = m->scheduler().Now() + s.value;
          if (Shows(s.text)) {
            deadline = 0;
            ++next;
            continue;
          }
          if (m->scheduler().Now() >= deadline) {
            failure = "never showed \"" + s.text + "\"\n" + ScreenDump();
            throw MachineStop(1);
          }
          return true;
        case Step::Wait:
          if (deadline == 0) deadline = m->scheduler().Now() + s.value;
          if (m->scheduler().Now() < deadline) return true;
          deadline = 0;
          ++next;
          continue;
        case Step::Do:
          s.fn();
          ++next;
          continue;
      }
    }
    throw MachineStop(0);
  }

  static constexpr Micros kPollUs = 2000;
  MachineConfig machineConfig;  // what Build starts from (its drive C: is the test's)
  fs::path folder;
  std::unique_ptr<Machine> m;
  std::vector<Step> steps;
  size_t next = 0;
  size_t typed = 0;
  Micros deadline = 0;
  std::string failure;
};

}  // namespace pc::test
