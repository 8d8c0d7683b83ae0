// The web face's server: one page and a WebSocket on the same port, run on
// the machine's own thread (the pacer polls it while it waits for the wall
// clock), so nothing here needs a lock.
//
// Safe by default: a loopback address answers only requests naming a
// loopback host (no DNS rebinding); any other address needs the random token
// printed in the URL; a WebSocket must come from the page's own origin. The
// first client controls the PC, later ones watch until it leaves. A
// malformed or oversized message closes that connection only.
//
// Under abuse: only the controlling client gets screenshots, one at a time
// and a few a second (so does /screenshot.png); a client that lets 1 MiB of
// messages pile up unread is dropped; a connection that has not sent a whole
// request within 3 s is closed; connections stop being accepted while the
// descriptors left are few, and accepting waits a moment after a failure
// (EMFILE); on an address others reach the token is checked on the header,
// before anything else; a request with two Host headers gets 400.
//
// The wire, server to page: binary messages (web_wire.h: the tables of
// fonts and attribute looks once, then a text screen's cells or a graphics
// screen's pixels, the palette, screenshots); text messages are JSON
// objects: {"t":"tone","hz":N}, {"t":"status","text":...}, {"t":"text",
// "text":...} (a graphics screen's note), {"t":"role","control":BOOL},
// {"t":"hotkey",...} (RingPick's hotkey as browser key codes). Page to
// server, text lines: "down CODE", "up CODE" (KeyboardEvent.code), "paste
// TEXT", "shot", "reboot", "mouse X Y BUTTONS".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/web/vga_render.h"

namespace pc::console::web {

struct WebAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
};

// What the page asks of the PC (from the controlling client only).
class WebInput {
 public:
  virtual ~WebInput() = default;
  virtual void Key(std::string_view code, bool down) = 0;
  virtual void Paste(std::string_view utf8) = 0;
  virtual void Reboot() = 0;
  virtual void Mouse(int x, int y, int buttons) = 0;
  // The controlling page has gone: what it held is let go.
  virtual void ControlLost() = 0;
  // What the screen shows now, and the display's frame count (its blink
  // phase).
  virtual Picture Current() = 0;
  virtual int64_t DisplayFrame() = 0;
};

class WebServer {
 public:
  static constexpr size_t kMaxMessageBytes = 64 * 1024;
  static constexpr size_t kMaxClients = 16;

  // Throws std::runtime_error when it cannot listen.
  WebServer(const WebAddress& address, WebInput& input);
  ~WebServer();

  // The address to open, with the token when one is needed; on 0.0.0.0 or
  // ::, one for each of the machine's addresses.
  std::string Url() const;
  const std::vector<std::string>& Urls() const;

  // Handles what is ready without waiting, or waits up to `timeoutMs`; the
  // wait also ends when one of `fds` becomes readable (a host line's input,
  // the stop signal's pipe).
  void Poll();
  void RunFor(int timeoutMs, std::span<const int> fds = {});
  // Ends a RunFor early (from a handler: input arrived).
  void Interrupt();
  bool HasClients() const;

  // The screen as it is now; each client gets what changed when its last
  // message has gone.
  void Publish(Picture picture);
  // A JSON text message to every client.
  void Broadcast(const std::string& json);
  // Replaces the message of this kind ("status", "text") that new clients get.
  void Remember(const std::string& kind, const std::string& json);
  // New clients get no message of this kind any more.
  void Forget(const std::string& kind);

  struct Impl;  // the sessions' shared state

 private:
  std::unique_ptr<Impl> impl_;
};

// A JSON string literal for `text` (UTF-8).
std::string JsonString(std::string_view text);

// Splits "[ADDR:]PORT"; nothing for a malformed one.
std::optional<WebAddress> ParseWebAddress(std::string_view text);

}  // namespace pc::console::web
