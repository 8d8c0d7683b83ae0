// The web server's guards, seen by a real client over the loopback: the
// token on a public address, the request body, message and key-name limits
// and the number of clients. The server runs on the test's thread, as on the
// machine's; each client runs on a thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/web/web_server.h"
#include "console/web/web_wire.h"

namespace pc::console::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// What the page asked of the PC.
class Recorder : public WebInput {
 public:
  void Key(std::string_view code, bool down) override {
    keys.push_back((down ? "down " : "up ") + std::string(code));
  }
  void Paste(std::string_view utf8) override { pastes.emplace_back(utf8); }
  void Reboot() override {}
  void Mouse(int, int, int) override {}
  void ControlLost() override {}
  Picture Current() override {
    Frame f;
    f.width = 8;
    f.height = 8;
    f.pixels.assign(64, 1);
    return f;
  }
  int64_t DisplayFrame() override { return 0; }
  std::vector<std::string> keys, pastes;
};

class WebServerTest : public ::testing::Test {
 protected:
  void Serve(const std::string& host) {
    server = std::make_unique<WebServer>(WebAddress{host, 0}, input);
    const std::string url = server->Url();
    const auto colon = url.find(':', url.find("//"));
    port = static_cast<uint16_t>(std::stoi(url.substr(colon + 1)));
    const auto token = url.find("?token=");
    if (token != std::string::npos) this->token = url.substr(token + 7);
  }

  // Runs `client` on its own thread while the server serves; a client that
  // never finishes is cut off when the server goes, after a generous bound.
  void WithClient(const std::function<void()>& client) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      client();
      done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) server->RunFor(10);
    if (!done) server.reset();
    t.join();
  }

  tcp::socket Connect(asio::io_context& ioc) const {
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return socket;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

  // The status of the answer to one request; 0 when the server dropped it.
  unsigned Request(http::verb verb, const std::string& target, const std::string& body = "") {
    unsigned status = 0;
    WithClient([&] {
      asio::io_context ioc;
      tcp::socket socket = Connect(ioc);
      http::request<http::string_body> req(verb, target, 11);
      req.set(http::field::host, Host());
      req.body() = body;
      req.prepare_payload();
      beast::error_code ec;
      http::write(socket, req, ec);
      beast::flat_buffer buffer;
      http::response<http::string_body> res;
      http::read(socket, buffer, res, ec);
      if (!ec) status = res.result_int();
    });
    return status;
  }

  // A page's WebSocket, from the page's own origin.
  std::unique_ptr<websocket::stream<tcp::socket>> OpenSocket(asio::io_context& ioc,
                                                             beast::error_code& ec) const {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(Connect(ioc));
    const std::string origin = "http://" + Host();
    ws->set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    ws->handshake(Host(), "/ws", ec);
    return ws;
  }

  Recorder input;
  std::unique_ptr<WebServer> server;
  uint16_t port = 0;
  std::string token;
};

struct TokenCase {
  const char* name;
  std::string (*query)(const std::string& token);
  unsigned status;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.name;
}

class WebServerToken : public WebServerTest, public ::testing::WithParamInterface<TokenCase> {};

// On an address others can reach, the page opens only with the printed token.
TEST_P(WebServerToken, OpensThePageOnlyWithTheToken) {
  Serve("0.0.0.0");
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(Request(http::verb::get, "/" + GetParam().query(token)), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, WebServerToken,
    ::testing::Values(
        TokenCase{"TheToken", [](const std::string& t) { return "?token=" + t; }, 200},
        TokenCase{"None", [](const std::string&) { return std::string(); }, 403},
        TokenCase{"EmptyToken", [](const std::string&) { return std::string("?token="); }, 403},
        TokenCase{"AnotherOfTheSameLength",
                  [](const std::string& t) {
                    std::string other = t;
                    other[5] = other[5] == '0' ? '1' : '0';
                    return "?token=" + other;
                  },
                  403},
        TokenCase{"TheTokenCutShort",
                  [](const std::string& t) { return "?token=" + t.substr(0, t.size() - 1); }, 403}),
    [](const auto& info) { return std::string(info.param.name); });

// The icon a browser asks for by itself is answered with nothing, not as a
// missing page; on an address others reach it still needs the token.
TEST_F(WebServerTest, TheBrowsersOwnIconRequestIsAnsweredEmpty) {
  Serve("127.0.0.1");
  EXPECT_EQ(Request(http::verb::get, "/favicon.ico"), 204u);
  EXPECT_EQ(Request(http::verb::get, "/favicon.png"), 404u);
  Serve("0.0.0.0");
  EXPECT_EQ(Request(http::verb::get, "/favicon.ico"), 403u);
  EXPECT_EQ(Request(http::verb::get, "/favicon.ico?token=" + token), 204u);
}

// A request body beyond the server's limit is never read into memory: the
// connection ends without an answer, where a small one is answered.
TEST_F(WebServerTest, ARequestBodyOverTheLimitEndsTheConnection) {
  Serve("127.0.0.1");
  EXPECT_EQ(Request(http::verb::post, "/", std::string(100, 'x')), 405u);
  EXPECT_EQ(Request(http::verb::post, "/", std::string(4096, 'x')), 0u);
}

struct MessageCase {
  const char* name;
  std::string message;
  bool closes;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

class WebServerMessages : public WebServerTest,
                          public ::testing::WithParamInterface<MessageCase> {};

// A message over a limit closes that connection, saying why, and reaches
// nothing; one at the limit is done.
TEST_P(WebServerMessages, OverALimitCloseTheConnection) {
  const MessageCase& c = GetParam();
  Serve("127.0.0.1");
  bool handshake = false, closedSayingWhy = false, shotCame = false;
  WithClient([&] {
    asio::io_context ioc;
    beast::error_code ec;
    auto ws = OpenSocket(ioc, ec);
    handshake = !ec;
    if (ec) return;
    ws->text(true);
    ws->write(asio::buffer(c.message), ec);
    // A screenshot asked for after it shows the message was read and done.
    ws->write(asio::buffer(std::string("shot")), ec);
    beast::flat_buffer buffer;
    while (true) {
      ws->read(buffer, ec);
      if (ec) break;
      auto data = static_cast<const uint8_t*>(buffer.data().data());
      if (!ws->got_text() && buffer.size() > 0 &&
          data[0] == static_cast<uint8_t>(WireKind::Screenshot)) {
        shotCame = true;
        break;
      }
      buffer.consume(buffer.size());
    }
    // Over the size limit the stream itself says the message was too big.
    const auto code = ws->reason().code;
    closedSayingWhy =
        ec == websocket::error::closed &&
        (code == websocket::close_code::policy_error || code == websocket::close_code::too_big);
  });
  ASSERT_TRUE(handshake);
  EXPECT_EQ(closedSayingWhy, c.closes);
  EXPECT_EQ(shotCame, !c.closes);
  const size_t reached = input.keys.size() + input.pastes.size();
  EXPECT_EQ(reached, c.closes ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WebServerMessages,
    ::testing::Values(MessageCase{"KeyNameAtTheLimit", "down " + std::string(32, 'K'), false},
                      MessageCase{"KeyNameOverTheLimit", "down " + std::string(33, 'K'), true},
                      MessageCase{"PasteAtTheLimit",
                                  "paste " + std::string(WebServer::kMaxMessageBytes - 6, 'a'),
                                  false},
                      MessageCase{"PasteOverTheLimit",
                                  "paste " + std::string(WebServer::kMaxMessageBytes - 5, 'a'),
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Past the limit of clients a new WebSocket is refused at its handshake.
TEST_F(WebServerTest, ClientsPastTheLimitAreRefused) {
  Serve("127.0.0.1");
  size_t opened = 0;
  bool lastRefused = false;
  WithClient([&] {
    asio::io_context ioc;
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> open;
    beast::error_code ec;
    for (size_t i = 0; i < WebServer::kMaxClients; ++i) {
      open.push_back(OpenSocket(ioc, ec));
      if (ec) return;
      ++opened;
    }
    OpenSocket(ioc, ec);
    lastRefused = ec == websocket::error::upgrade_declined;
  });
  EXPECT_EQ(opened, WebServer::kMaxClients);
  EXPECT_TRUE(lastRefused);
}

}  // namespace
}  // namespace pc::console::web
