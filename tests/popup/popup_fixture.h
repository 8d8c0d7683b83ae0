// A small PC for testing pop-up screens: the standard machine with a
// temporary drive C:, booted straight into a test program that builds
// RingPick's run time, screen services and Context, puts known text on the
// screen, saves the screen and cursor as the pop-up cycle does, and runs the
// test's body. Keys are fed through the keyboard controller at virtual times
// given by a script, and the screen can be looked at between key strokes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <filesystem>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/program_data.h"
#include "base/settings.h"
#include "console/ringpick_pc.h"
#include "pc/board/wiring.h"
#include "pc/devices/keyboard_controller.h"
#include "pc/devices/scan_codes.h"
#include "pc/dos/program_registry.h"
#include "pc/machine/errors.h"
#include "pc/runtime/runtime.h"
#include "screen/screen_services.h"

namespace ringpick::testing {

// The text screen at one moment, read from video memory and the BIOS data
// area the way a user sees it.
class ScreenShot {
 public:
  static ScreenShot Take(pc::Machine& m) {
    pc::Memory& mem = m.memory();
    ScreenShot s;
    s.width = mem.Read16(pc::Linear{0x44A});
    s.height = mem.Read8(pc::Linear{0x484}) + 1;
    bool mono = mem.Read8(pc::Linear{0x449}) == 7;
    pc::Linear video = mono ? 0xB0000 : 0xB8000;
    auto cells = mem.Span(video, size_t(s.width) * s.height * 2);
    s.cells_.assign(cells.begin(), cells.end());
    s.cursorColumn = mem.Read8(pc::Linear{0x450}) + 1;
    s.cursorRow = mem.Read8(pc::Linear{0x451}) + 1;
    s.cursorShape = mem.Read16(pc::Linear{0x460});
    s.takenUs = m.scheduler().Now();
    return s;
  }

  uint8_t Char(int row, int column) const { return cells_[Index(row, column)]; }
  uint8_t Attr(int row, int column) const { return cells_[Index(row, column) + 1]; }
  // `count` characters from (row, column); count 0: to the end of the row.
  std::string Text(int row, int column, int count = 0) const {
    if (count == 0) count = width - column + 1;
    std::string out;
    for (int c = column; c < column + count && c <= width; ++c) {
      out.push_back(static_cast<char>(Char(row, c)));
    }
    return out;
  }
  std::string Row(int row) const { return Text(row, 1); }
  // Whether any row shows `text`.
  bool Shows(std::string_view text) const {
    for (int r = 1; r <= height; ++r) {
      if (Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool SameCells(const ScreenShot& o) const { return cells_ == o.cells_; }
  // Every row, for failure messages.
  std::string Dump() const {
    std::ostringstream out;
    for (int r = 1; r <= height; ++r) out << (r < 10 ? " " : "") << r << "|" << Row(r) << "|\n";
    return out.str();
  }

  int width = 0;
  int height = 0;
  int cursorRow = 0;
  int cursorColumn = 0;
  uint16_t cursorShape = 0;
  pc::Micros takenUs = 0;  // virtual time of the look

 private:
  size_t Index(int row, int column) const {
    return (size_t(row - 1) * width + size_t(column - 1)) * 2;
  }
  std::vector<uint8_t> cells_;
};

class PopupHarness {
 public:
  static constexpr uint16_t kDataBytes = 0x4000;
  static constexpr uint16_t kDataParagraphsFromPsp = 0x20;  // after the run time's code
  static constexpr int kStepMs = 300;                       // room for a few disk accesses
  static constexpr int kLookMs = 150;
  static constexpr int kDeadlineMs = 10 * 60 * 1000;
  static constexpr int kTimedOut = 99;

  struct Options {
    int rows = 25;
    bool mono = false;
    uint32_t driveSizeKb = 0;   // 0: no limit
    std::string com1 = "none";  // what COM1 is wired to ("modem" for the built-in one)
  };

  PopupHarness() : PopupHarness(Options{}) {}
  explicit PopupHarness(Options options) : options_(options) {
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "popup";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    drive =
        std::filesystem::temp_directory_path() / ("ringpick-popup-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(serial++) + "-" + name);
    std::filesystem::remove_all(drive);
    std::filesystem::create_directories(drive);
  }
  ~PopupHarness() {
    std::error_code ec;
    std::filesystem::remove_all(drive, ec);
  }
  PopupHarness(const PopupHarness&) = delete;
  PopupHarness& operator=(const PopupHarness&) = delete;

  // --- Before the run ---

  // The application's screen, from row 1, in attribute 07h; and its cursor.
  std::vector<std::string> screen;
  int cursorRow = 25;
  int cursorColumn = 1;
  // Changes to the settings after their defaults (help on, sounds on).
  std::function<void(DialerSettings&)> settings;
  // Changes to the pop-up state after its start values (windows low).
  std::function<void(PopupState&)> popupState;

  // A key stroke `afterMs` after the previous step: a character ("y", "5"),
  // or a name with modifiers as the key script names them ("enter", "esc",
  // "down", "f2", "alt+1").
  void Press(std::string key, int afterMs = kStepMs) {
    steps_.push_back(Step{afterMs, std::move(key), false});
  }
  // Each character of `text` as a key stroke, 20 ms apart.
  void Type(std::string_view text, int afterMs = kStepMs) {
    for (char c : text) {
      Press(std::string(1, c), afterMs);
      afterMs = 20;
    }
  }
  void Wait(int ms) { steps_.push_back(Step{ms, "", false}); }
  // A look at the screen `afterMs` after the previous step, kept in looks().
  void Look(int afterMs = kLookMs) { steps_.push_back(Step{afterMs, "", true}); }

  void WriteFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(drive / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(drive / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool HasFile(const std::string& name) const { return std::filesystem::exists(drive / name); }

  // --- The run ---

  // Boots the machine into the test program and runs `body` there; returns
  // once the program has ended. A body still waiting for keys at the
  // deadline stops the machine, and the test fails.
  void Run(std::function<void(Context&)> body) {
    pc::MachineConfig config;
    config.rows = options_.rows;
    config.mono = options_.mono;
    config.com = {options_.com1, "none", "none", "none"};
    config.emsKb = 0;
    config.xmsKb = 0;
    pc::DriveConfig c;
    c.letter = 'C';
    c.folder = drive;
    if (options_.driveSizeKb) c.sizeKb = options_.driveSizeKb;
    config.drives.push_back(c);
    config.shell = "C:\\POPTEST.EXE";
    machine_ = pc::console::BuildRingPickPc(config);

    pc::ProgramSpec programSpec;
    programSpec.name = "POPTEST";
    programSpec.loadParagraphs = kDataParagraphsFromPsp - 0x10 + kDataBytes / 16;
    programSpec.stackBytes = 0x2000;
    programSpec.minExtraParagraphs = 0x800;
    programSpec.description = "pop-up test program";
    programSpec.create = [this, body](const pc::ProgramRun& run) {
      return std::make_unique<TestProgram>(*this, run, body);
    };
    std::vector<uint8_t> file = pc::MakeProgramFile(programSpec);
    WriteFile("POPTEST.EXE",
              std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    machine_->Get<pc::ProgramRegistry>().Add(programSpec);
    finished_ = false;
    exitCode_ = machine_->Run();
    EXPECT_TRUE(finished_) << "the test program did not finish (stop code " << exitCode_ << ")\n"
                           << Last().Dump();
    std::filesystem::remove(drive / "POPTEST.EXE");
  }

  // --- After the run ---

  pc::Machine& machine() { return *machine_; }
  // The screen as the pop-up saved it, and when the body returned.
  const ScreenShot& before() const { return before_; }
  const ScreenShot& after() const { return after_; }
  const std::vector<ScreenShot>& looks() const { return looks_; }
  const ScreenShot& look(size_t i) const { return looks_.at(i); }
  // The last look, or the screen at the end when there was none.
  const ScreenShot& Last() const { return looks_.empty() ? after_ : looks_.back(); }
  // Virtual time (microseconds) at which the body started.
  pc::Micros bodyStartUs() const { return bodyStartUs_; }

  // Event log lines that start with `prefix`, as (time in us, event).
  std::vector<std::pair<pc::Micros, std::string>> Events(std::string_view prefix) const {
    std::vector<std::pair<pc::Micros, std::string>> out;
    for (const std::string& line : machine_->log().Lines()) {
      size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      std::string event = line.substr(space + 1);
      if (!event.starts_with(prefix)) continue;
      size_t dot = line.find('.');
      pc::Micros ms = std::stoull(line.substr(0, dot));
      pc::Micros us = std::stoull(line.substr(dot + 1, space - dot - 1));
      out.emplace_back(ms * 1000 + us, event);
    }
    return out;
  }

  std::filesystem::path drive;

 private:
  struct Step {
    int afterMs;
    std::string key;
    bool look;
  };

  class TestProgram : public pc::Program {
   public:
    TestProgram(PopupHarness& h, const pc::ProgramRun& run, std::function<void(Context&)> body)
        : h_(h), run_(run), body_(std::move(body)) {}
    void Main() override {
      pc::Runtime rt(run_.platform, run_.psp,
                     static_cast<uint16_t>(run_.psp + kDataParagraphsFromPsp), kDataBytes);
      rt.Start();
      static_assert(sizeof(ProgramData) + pc::Runtime::ProgramDataOffset() <= kDataBytes);
      pc::FarPtr data = rt.DataAt(pc::Runtime::ProgramDataOffset());
      ProgramData& d = rt.memory().Ref<ProgramData>(data);
      const uint8_t* base = rt.memory().Span(0, 1).data();
      auto stateOffset = static_cast<uint16_t>(reinterpret_cast<const uint8_t*>(&d.screen) - base -
                                               (pc::Linear{rt.DataSegment()} << 4));
      ScreenServices screen(rt, pc::FarPtr{stateOffset, rt.DataSegment()});
      screen.Init();
      Context ctx{rt, screen};

      SetDefaultSettings(d.settings);
      d.settings.showHelp = 1;
      d.settings.quiet = 0;
      d.settings.waitPeriod = 60;
      if (h_.settings) h_.settings(d.settings);
      d.popup.windowsLow = 1;
      d.popup.scanResume.inRow = 1;
      d.popup.scanResume.column = 1;

      // The application's screen.
      screen.SetCurrentAttr(0x07);
      screen.BlankScreen();
      for (size_t r = 0; r < h_.screen.size(); ++r) {
        screen.PutText(h_.screen[r], static_cast<int>(r + 1), 1, 0x07);
      }
      screen.MoveCursor(h_.cursorColumn, h_.cursorRow);
      d.popup.cursorRowAtPopup = static_cast<uint8_t>(screen.HardwareCursorPos().row);
      if (h_.popupState) h_.popupState(d.popup);

      // What the pop-up cycle does when the pop-up opens.
      int w = screen.Width();
      int hgt = screen.Height();
      auto bytes = static_cast<uint16_t>(w * hgt * 2);
      d.popup.savedScreen = rt.GetMem(bytes);
      d.popup.savedScreenBytes = bytes;
      EXPECT_FALSE(pc::FarPtr(d.popup.savedScreen).IsNull());
      screen.SaveCursor(d.popup.savedCursor);
      screen.SaveRect(1, 1, w, hgt, d.popup.savedScreen);
      h_.before_ = ScreenShot::Take(h_.machine());

      h_.ScheduleSteps();
      h_.bodyStartUs_ = h_.machine().scheduler().Now();
      body_(ctx);
      h_.after_ = ScreenShot::Take(h_.machine());
      h_.finished_ = true;
      rt.Halt(0);
    }

   private:
    PopupHarness& h_;
    pc::ProgramRun run_;
    std::function<void(Context&)> body_;
  };

  void ScheduleSteps() {
    pc::Scheduler& clock = machine_->scheduler();
    pc::Micros at = 0;
    for (const Step& step : steps_) {
      at += pc::Micros(step.afterMs) * pc::kMicrosPerMs;
      if (step.look) {
        clock.In(at, [this] { looks_.push_back(ScreenShot::Take(*machine_)); });
      } else if (!step.key.empty()) {
        clock.In(at, [this, key = step.key] { FeedKey(key); });
      }
    }
    clock.In(at + pc::Micros(kDeadlineMs) * pc::kMicrosPerMs,
             [] { throw pc::MachineStop(kTimedOut); });
  }

  // One key stroke as scan codes: a single character as the key that types
  // it (Shift included), otherwise [ctrl+][alt+][shift+]NAME.
  void FeedKey(const std::string& key) {
    std::vector<uint8_t> codes;
    if (key.size() == 1) {
      auto k = pc::KeyForChar(key[0]);
      if (!k) throw std::logic_error("no key types " + key);
      codes = pc::KeyStrokeScanCodes(k->first, k->second ? pc::kModLeftShift : pc::kModNone);
    } else {
      uint8_t modifiers = pc::kModNone;
      std::string_view rest = key;
      for (bool more = true; more;) {
        more = false;
        for (auto [word, bit] : {std::pair<std::string_view, uint8_t>{"ctrl+", pc::kModCtrl},
                                 {"alt+", pc::kModAlt},
                                 {"shift+", pc::kModLeftShift}}) {
          if (rest.starts_with(word) && rest.size() > word.size()) {
            modifiers |= bit;
            rest.remove_prefix(word.size());
            more = true;
          }
        }
      }
      auto k = pc::FindKey(rest);
      if (!k) throw std::logic_error("no key named " + key);
      codes = pc::KeyStrokeScanCodes(*k, modifiers);
    }
    machine_->Get<pc::KeyboardController>().Feed(codes);
  }

  Options options_;
  std::vector<Step> steps_;
  std::unique_ptr<pc::Machine> machine_;
  std::vector<ScreenShot> looks_;
  ScreenShot before_;
  ScreenShot after_;
  pc::Micros bodyStartUs_ = 0;
  bool finished_ = false;
  int exitCode_ = 0;
};

}  // namespace ringpick::testing
