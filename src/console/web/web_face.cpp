#include "console/web/web_face.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <set>
#include <variant>

#include "console/displayed_screen.h"
#include "console/pacer.h"
#include "console/ringpick_hotkey.h"
#include "console/web/vga_render.h"
#include "console/web/web_keys.h"
#include "console/web/web_paste.h"
#include "pc/devices/pit8254.h"
#include "pc/devices/video.h"
#include "pc/dos/dos.h"
#include "pc/machine/errors.h"
#include "pc/mouse/mouse_driver.h"

namespace pc::console::web {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
// The stop signal also writes here, so that a long wait ends at once.
int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  stopRequested = 1;
  if (stopPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
  }
}

constexpr Linear kShiftFlags = 0x417;  // BIOS data area

const std::vector<uint8_t> kCtrlAltDel = {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D};

class WebFace : public PacerIo, public WebInput {
 public:
  WebFace(Machine& machine, const WebAddress& address)
      : machine_(machine),
        video_(machine.Get<Video>()),
        pit_(machine.Get<Pit8254>()),
        server_(address, *this),
        hotkey_([&dos = machine.Get<Dos>()](int drive) { return dos.Drive(drive); }),
        startUs_(WallUs()) {
    machine.log().SetObserver([this](std::string_view event) { hotkey_.Saw(event); });
    for (size_t i = 0; i < machine.config().com.size(); ++i) {
      lines_ += "COM" + std::to_string(i + 1) + ": " + machine.config().com[i] +
                (i + 1 < machine.config().com.size() ? "  " : "\n");
    }
    SetStatus("");
  }

  ~WebFace() override { machine_.log().SetObserver(nullptr); }

  const std::vector<std::string>& Urls() const { return server_.Urls(); }

  Micros WallUs() override {
    return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
  }

  void Read(HostInput& input) override {
    server_.Poll();
    for (auto& in : arrived_) {
      if (auto* strokes = std::get_if<std::vector<uint8_t>>(&in)) {
        input.Strokes(std::move(*strokes));
      } else {
        input.Paste(std::get<std::string>(in));
      }
    }
    arrived_.clear();
    if (stopRequested) input.Quit();
    Service();
  }

  // The page blinks by its own clock, so nothing is sent while the screen
  // stays as it is: the wait is one sleep on the server's reactor, which
  // also ends when a host line or the stop signal's pipe has something.
  void WaitForInput(int timeoutMs, std::span<const int> fds) override {
    watched_.assign(fds.begin(), fds.end());
    if (stopPipe[0] >= 0) watched_.push_back(stopPipe[0]);
    const Micros end = WallUs() + static_cast<Micros>(std::max(timeoutMs, 0)) * kMicrosPerMs;
    for (Micros now = WallUs(); now < end; now = WallUs()) {
      server_.RunFor(static_cast<int>((end - now + 999) / 1000), watched_);
      if (!arrived_.empty() || stopRequested || Readable(fds)) return;
    }
  }

  // A text screen's text the page reads from its cells; a graphics screen
  // has only a note.
  void Render(const TextScreen& screen, std::string_view status) override {
    server_.Publish(Current());
    const std::string text =
        screen.textMode ? "" : "Graphics mode " + std::to_string(screen.mode) + "\n";
    if (text != text_) {
      text_ = text;
      if (text.empty()) {
        server_.Forget("text");
      } else {
        server_.Remember("text", "{\"t\":\"text\",\"text\":" + JsonString(text) + "}");
      }
    }
    SetStatus(status);
  }

  // WebInput: the controlling page's input, handed to the core at the next Read.
  void Key(std::string_view code, bool down) override {
    auto codes = BrowserKeyScanCodes(
        code, down, held_.contains("ControlLeft") || held_.contains("ControlRight"));
    if (!codes) return;
    if (down) {
      held_.emplace(code);
    } else {
      held_.erase(std::string(code));
    }
    if (!codes->empty()) Arrived(std::move(*codes));
  }

  // Typed as if no modifier were held (Ctrl+Shift+V is still down), then
  // the modifiers are pressed again.
  void Paste(std::string_view utf8) override {
    static constexpr std::string_view kModifiers[] = {"ShiftLeft",    "ShiftRight", "ControlLeft",
                                                      "ControlRight", "AltLeft",    "AltRight"};
    std::vector<std::string_view> down;
    for (std::string_view m : kModifiers) {
      if (held_.contains(m)) down.push_back(m);
    }
    for (std::string_view m : down) Key(m, false);
    PastePlan plan = PlanPaste(utf8);
    for (auto& piece : plan.pieces) {
      std::visit([&](auto& p) { Arrived(std::move(p)); }, piece);
    }
    for (std::string_view m : down) Key(m, true);
    pasteNote_ = plan.unmappable == 0
                     ? ""
                     : "Paste: " + std::to_string(plan.unmappable) +
                           (plan.unmappable == 1 ? " character has" : " characters have") +
                           " no code page 437 form and " + (plan.unmappable == 1 ? "was" : "were") +
                           " left out.";
    SetStatus(core_);
  }

  void ControlLost() override {
    while (!held_.empty()) {
      const std::string code = *held_.begin();
      Key(code, false);
    }
  }

  void Reboot() override { Arrived(kCtrlAltDel); }

  // Canvas pixels to the driver's virtual screen, 640 wide: a text cell is
  // 8 canvas pixels across and 640 / columns virtual ones (16 on 40
  // columns), 8 down; mode 13h's x doubled.
  void Mouse(int x, int y, int buttons) override {
    auto* mouse = machine_.Find<MouseDriver>();
    if (!mouse) return;
    const Video::Mode& mode = video_.CurrentMode();
    if (mode.textMode) {
      const int cell = mode.rows > 25 ? 8 : mode.colour ? 16 : 14;
      mouse->Move(x / 8 * (640 / mode.columns), y / cell * 8, buttons);
    } else {
      mouse->Move(x * 2, y, buttons);
    }
  }

  Picture Current() override { return PictureOf(DisplayedScreen(machine_)); }
  // The blink follows the wall clock here, so it goes on while the PC sleeps.
  int64_t DisplayFrame() override { return FrameAt(WallUs() - startUs_); }

 private:
  using Arrival = std::variant<std::vector<uint8_t>, std::string>;

  void Arrived(Arrival in) {
    arrived_.push_back(std::move(in));
    server_.Interrupt();
  }

  static bool Readable(std::span<const int> fds) {
    if (fds.empty()) return false;
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    return ::poll(polls.data(), polls.size(), 0) > 0;
  }

  void SetStatus(std::string_view core) {
    core_ = std::string(core);
    std::string status = lines_ + (core.empty() ? "" : std::string(core) + "\n") +
                         (pasteNote_.empty() ? "" : pasteNote_ + "\n") +
                         "Reboot: the Ctrl+Alt+Del button.  Stop: Ctrl+C where ringpick-pc runs.";
    if (status == status_) return;
    status_ = status;
    server_.Remember("status", "{\"t\":\"status\",\"text\":" + JsonString(status) + "}");
  }

  // What the page shows beside the screen: the speaker and the held keys;
  // whether a program uses the mouse (the page then leaves dragging to it);
  // the keys of RingPick's hotkey, for its button.
  void Service() {
    if (const ringpick::HotkeyCode code = hotkey_.Code(); code != hotkeySent_) {
      hotkeySent_ = code;
      const BrowserCombo combo = HotkeyCombo(code);
      std::string codes;
      for (std::string_view c : combo.codes) codes += (codes.empty() ? "" : ",") + JsonString(c);
      server_.Remember("hotkey", "{\"t\":\"hotkey\",\"codes\":[" + codes +
                                     "],\"label\":" + JsonString(combo.label) + "}");
    }
    if (const auto* mouse = machine_.Find<MouseDriver>()) {
      const bool used = mouse->CursorShown() || !mouse->EventHandler().IsNull();
      if (used != mouseUsed_) {
        mouseUsed_ = used;
        server_.Remember(
            "mouse", std::string("{\"t\":\"mouse\",\"used\":") + (used ? "true" : "false") + "}");
      }
    }
    if (const uint32_t hz = pit_.ToneHz(); hz != toneHz_) {
      toneHz_ = hz;
      server_.Broadcast("{\"t\":\"tone\",\"hz\":" + std::to_string(hz) + "}");
    }
    if (const uint8_t flags = machine_.memory().Read8(kShiftFlags); flags != shiftFlags_) {
      shiftFlags_ = flags;
      static constexpr std::pair<uint8_t, const char*> kNames[] = {
          {0x01, "Right Shift"}, {0x02, "Left Shift"}, {0x04, "Ctrl"},     {0x08, "Alt"},
          {0x10, "Scroll Lock"}, {0x20, "Num Lock"},   {0x40, "Caps Lock"}};
      std::string held;
      for (auto [bit, name] : kNames) {
        if (flags & bit) held += std::string(held.empty() ? "" : " ") + name;
      }
      server_.Remember("keys", "{\"t\":\"keys\",\"text\":" + JsonString(held) + "}");
    }
  }

  Machine& machine_;
  Video& video_;
  Pit8254& pit_;
  WebServer server_;
  RingPickHotkey hotkey_;
  std::optional<ringpick::HotkeyCode> hotkeySent_;
  Micros startUs_;
  std::vector<Arrival> arrived_;
  std::vector<int> watched_;
  std::string lines_;
  std::string status_;
  std::string text_;
  uint32_t toneHz_ = 0;
  int shiftFlags_ = -1;
  bool mouseUsed_ = false;
  std::set<std::string, std::less<>> held_;  // browser key codes the PC holds down
  std::string core_;                         // the core's part of the status
  std::string pasteNote_;
};

}  // namespace

int RunWeb(Machine& machine, PcHost& host, const KeyResolver& keys, const WebAddress& address,
           WallClockPacer::StatusSource statusNote, std::ostream& out) {
  WebFace face(machine, address);
  const auto& urls = face.Urls();
  out << "ringpick-pc: open " << urls.front() << " in a browser (Ctrl+C here stops)" << std::endl;
  for (size_t i = 1; i < urls.size(); ++i) out << "ringpick-pc: or " << urls[i] << std::endl;
  stopRequested = 0;
  if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = -1;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnStopSignal);
  WallClockPacer pacer(face, host, keys);
  pacer.SetStatusSource(std::move(statusNote));
  std::string fault;
  const int code = RunPaced(machine, pacer, fault);
  return FinishRun(code, fault);
}

}  // namespace pc::console::web
