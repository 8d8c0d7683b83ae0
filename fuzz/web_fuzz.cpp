// The web face's server fed from outside: any bytes as an HTTP request, or
// a WebSocket opened as the page opens it and then any text messages or any
// frame bytes. The request and message parsers are the server's own, reached
// through a real loopback connection. No sanitizer report, no hang; a key
// reaches the PC only as a browser key code; once the connection is gone no
// client is left.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "console/web/web_server.h"
#include "support/fuzz_input.h"

using ringpick::fuzz::Check;
namespace web = pc::console::web;

namespace {

class FuzzPage : public web::WebInput {
 public:
  void Key(std::string_view code, bool) override {
    Check(!code.empty() && code.size() <= 32 &&
          std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(c); }));
  }
  void Paste(std::string_view) override {}
  void Reboot() override {}
  void Mouse(int, int, int) override {}
  void ControlLost() override {}
  web::Picture Current() override {
    web::CellScreen cells;
    cells.columns = 2;
    cells.rows = 1;
    cells.cells.assign(2, 0x0741);
    return cells;
  }
  int64_t DisplayFrame() override { return 0; }
};

struct Server {
  FuzzPage page;
  web::WebServer server{web::WebAddress{"127.0.0.1", 0}, page};
  uint16_t port = static_cast<uint16_t>(std::stoi(server.Url().substr(server.Url().rfind(':') + 1)));
};

Server& SharedServer() {
  static Server s;
  return s;
}

// Serves until the server has closed the connection (or a bound of rounds),
// reading and dropping what it sends.
void ServeUntilClosed(Server& s, int fd) {
  for (int round = 0; round < 200; ++round) {
    s.server.RunFor(1);
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char buffer[65536];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (n < 0) break;
    }
  }
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// A client's frame: masked, as a browser sends it.
std::string Frame(uint8_t opcode, std::string_view payload) {
  std::string out(1, static_cast<char>(0x80 | opcode));
  const size_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(0x80 | n);
  } else {
    out += static_cast<char>(0x80 | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  out.append(mask, 4);
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ringpick::fuzz::FuzzInput in(data, size);
  Server& s = SharedServer();
  const uint8_t mode = in.Byte() % 3;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(s.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Check(fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0);
  if (mode == 0) {
    SendAll(fd, in.Rest());  // a request of any bytes
  } else {
    const std::string host = "127.0.0.1:" + std::to_string(s.port);
    SendAll(fd, "GET /ws HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                    "Origin: http://" +
                    host + "\r\n\r\n");
    if (mode == 1) {
      for (int i = 0; i < 64 && !in.Empty(); ++i) SendAll(fd, Frame(1, in.Until('\n')));
    } else {
      SendAll(fd, in.Rest());  // frames of any bytes
    }
  }
  ::shutdown(fd, SHUT_WR);
  ServeUntilClosed(s, fd);
  ::close(fd);
  // The server sees the connection go and forgets its client.
  for (int round = 0; round < 200 && s.server.HasClients(); ++round) s.server.RunFor(1);
  Check(!s.server.HasClients());
  return 0;
}
