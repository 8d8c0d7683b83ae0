#include "console/web/web_face.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>

#include "console/cp437.h"
#include "console/pacer.h"
#include "console/screen_text.h"
#include "console/web/vga_render.h"
#include "console/web/web_keys.h"
#include "pc/devices/pit8254.h"
#include "pc/devices/video.h"
#include "pc/machine/errors.h"

namespace pc::console::web {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
  stopRequested = 1;
}

// BIOS data area: shift flags and the keyboard buffer's head and tail.
constexpr Linear kShiftFlags = 0x417;
constexpr Linear kBufferHead = 0x41A;
constexpr Linear kBufferTail = 0x41C;
constexpr Linear kBufferStart = 0x480;
constexpr Linear kBufferEnd = 0x482;
// Pasted keys wait while the BIOS buffer holds this many, so none is lost.
constexpr int kPasteBufferLimit = 8;

class WebFace : public PacerIo, public WebInput {
 public:
  WebFace(Machine& machine, PcHost& host, const KeyResolver& keys, const WebAddress& address)
      : machine_(machine),
        host_(host),
        keys_(keys),
        video_(machine.Get<Video>()),
        pit_(machine.Get<Pit8254>()),
        server_(address, *this) {
    std::string status;
    for (size_t i = 0; i < machine.config().com.size(); ++i) {
      status += "COM" + std::to_string(i + 1) + ": " + machine.config().com[i] + "   ";
    }
    status += "Reboot: the Ctrl+Alt+Del button   Stop: Ctrl+C where ringpick-pc runs";
    server_.Remember("status", "{\"t\":\"status\",\"text\":" + JsonString(status) + "}");
  }

  std::string Url() const { return server_.Url(); }

  Micros WallUs() override {
    return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
  }

  std::optional<TermInput> Read() override {
    server_.Poll();
    Service();
    return std::nullopt;
  }

  void WaitForInput(int timeoutMs) override {
    server_.RunFor(timeoutMs);
    Service();
  }

  void Render(const TextScreen& screen, std::string_view) override {
    server_.Publish(Current());
    std::string text;
    if (screen.textMode) {
      for (int row = 1; row <= screen.rows; ++row) text += RowUtf8(screen, row) + "\n";
    } else {
      text = "Graphics mode " + std::to_string(screen.mode) + "\n";
    }
    if (text != text_) {
      text_ = text;
      server_.Remember("text", "{\"t\":\"text\",\"text\":" + JsonString(text) + "}");
    }
  }

  void Key(std::string_view code, bool down) override {
    if (code == "ControlLeft" || code == "ControlRight")
      (code == "ControlLeft" ? ctrlLeft_ : ctrlRight_) = down;
    auto codes = BrowserKeyScanCodes(code, down, ctrlLeft_ || ctrlRight_);
    if (codes && !codes->empty()) host_.FeedKeys(*codes);
  }

  void Paste(std::string_view utf8) override {
    bool lastCr = false;
    while (!utf8.empty()) {
      auto u = NextUtf8(utf8);
      if (!u) continue;
      // A line break is Enter, whichever way the host writes it.
      if (*u == U'\n' && lastCr) continue;
      lastCr = *u == U'\r';
      if (*u == U'\n') u = U'\r';
      auto byte = UnicodeToCp437(*u);
      auto codes = byte ? keys_.Char(*byte) : std::nullopt;
      if (codes) paste_.push_back(std::move(*codes));
    }
    Service();
  }

  void Reboot() override {
    static const std::vector<uint8_t> kCtrlAltDel = {0x1D, 0x38, 0xE0, 0x53,
                                                     0xE0, 0xD3, 0xB8, 0x9D};
    host_.FeedKeys(kCtrlAltDel);
  }

  void Mouse(int, int, int) override {}

  Frame Current() override { return web::Render(video_.Snapshot(), machine_.scheduler().Now()); }

 private:
  int BiosBufferKeys() {
    Memory& m = machine_.memory();
    const int head = m.Read16(kBufferHead), tail = m.Read16(kBufferTail);
    const int size = m.Read16(kBufferEnd) - m.Read16(kBufferStart);
    if (size <= 0) return 0;
    return ((tail - head) % size + size) % size / 2;
  }

  void Service() {
    if (stopRequested) throw MachineStop(0);
    while (!paste_.empty() && host_.KeysIdle() && BiosBufferKeys() < kPasteBufferLimit) {
      host_.FeedKeys(paste_.front());
      paste_.pop_front();
    }
    if (const uint32_t hz = pit_.ToneHz(); hz != toneHz_) {
      toneHz_ = hz;
      server_.Broadcast("{\"t\":\"tone\",\"hz\":" + std::to_string(hz) + "}");
    }
    if (const uint8_t flags = machine_.memory().Read8(kShiftFlags); flags != shiftFlags_) {
      shiftFlags_ = flags;
      std::string held;
      const std::pair<uint8_t, const char*> kNames[] = {
          {0x01, "Right Shift"}, {0x02, "Left Shift"}, {0x04, "Ctrl"},     {0x08, "Alt"},
          {0x10, "Scroll Lock"}, {0x20, "Num Lock"},   {0x40, "Caps Lock"}};
      for (auto [bit, name] : kNames) {
        if (flags & bit) held += std::string(held.empty() ? "" : " ") + name;
      }
      server_.Remember("keys", "{\"t\":\"keys\",\"text\":" + JsonString(held) + "}");
    }
  }

  Machine& machine_;
  PcHost& host_;
  const KeyResolver& keys_;
  Video& video_;
  Pit8254& pit_;
  WebServer server_;
  std::deque<std::vector<uint8_t>> paste_;
  std::string text_;
  uint32_t toneHz_ = 0;
  int shiftFlags_ = -1;
  bool ctrlLeft_ = false;
  bool ctrlRight_ = false;
};

}  // namespace

int RunWeb(Machine& machine, PcHost& host, const KeyResolver& keys, const WebAddress& address,
           std::ostream& out) {
  WebFace face(machine, host, keys, address);
  out << "ringpick-pc: open " << face.Url() << " in a browser (Ctrl+C here stops)" << std::endl;
  stopRequested = 0;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnStopSignal);
  WallClockPacer pacer(face, host, keys, KeyDecoder{});
  machine.scheduler().SetPacer(&pacer);
  int code = 0;
  std::string fault;
  try {
    code = machine.Run();
  } catch (const MachineFault& f) {
    fault = f.what();
  }
  machine.scheduler().SetPacer(nullptr);
  if (!fault.empty()) {
    std::fprintf(stderr, "ringpick-pc: machine fault: %s\n", fault.c_str());
    return ScriptRunner::kMachineFault;
  }
  return code;
}

}  // namespace pc::console::web
