#include "console/web/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "console/web/web_assets.h"
#include "console/web/web_wire.h"

namespace pc::console::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMaxRequestBodyBytes = 1024;
// A connection that has not sent a whole request by then is closed, so
// half-open requests cannot hold the descriptors.
constexpr auto kRequestTimeout = std::chrono::seconds(3);
// Screenshots are PNG-encoded on the machine's thread: a few a second.
constexpr auto kShotInterval = std::chrono::milliseconds(250);
// A client whose unsent messages pass this is not reading: it is closed.
constexpr size_t kMaxOutboxBytes = 1 << 20;
// Descriptors kept free of connections, for the drives' files and the
// machine's own; past the limit the server stops accepting until one ends.
constexpr size_t kSpareDescriptors = 32;
constexpr size_t kMaxConnections = 256;
// After running out of descriptors, the next accept waits this long.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

std::string_view View(beast::string_view s) {
  return {s.data(), s.size()};
}

// How many connections fit under the descriptor limit with some to spare.
size_t ConnectionLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMaxConnections;
  }
  std::error_code ec;
  size_t open = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++open;
  }
  const size_t reserved = open + kSpareDescriptors;
  const auto soft = static_cast<size_t>(limit.rlim_cur);
  return std::clamp<size_t>(soft > reserved ? soft - reserved : 1, 1, kMaxConnections);
}

std::string RandomToken() {
  std::random_device random;  // the kernel's random source
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view QueryParam(std::string_view target, std::string_view name) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The host part of a Host header ("localhost:8080", "[::1]:8080").
std::string_view HostName(std::string_view host) {
  if (host.starts_with("[")) {
    auto close = host.find(']');
    return close == std::string_view::npos ? std::string_view{} : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

bool LoopbackName(std::string_view name) {
  if (name == "localhost" || name == "[::1]") return true;
  boost::system::error_code ec;
  auto address = asio::ip::make_address_v4(std::string(name), ec);
  return !ec && address.is_loopback();
}

// The machine's interface addresses, loopback last, of one family.
std::vector<std::string> HostAddresses(bool v6) {
  std::vector<std::string> found, loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != (v6 ? AF_INET6 : AF_INET)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* at = v6 ? static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr)
                        : &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if (!inet_ntop(family, at, text, sizeof text)) continue;
    // Link-local IPv6 addresses need a zone a URL cannot carry.
    if (v6 && std::string_view(text).starts_with("fe80")) continue;
    ((i->ifa_flags & IFF_LOOPBACK) ? loopback : found).push_back(text);
  }
  freeifaddrs(list);
  found.insert(found.end(), loopback.begin(), loopback.end());
  return found;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20) {
      char esc[7];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::optional<WebAddress> ParseWebAddress(std::string_view text) {
  WebAddress address;
  std::string_view port = text;
  if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    address.host = std::string(host);
    port = text.substr(colon + 1);
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535) {
    return std::nullopt;
  }
  address.port = static_cast<uint16_t>(value);
  return address;
}

class WsSession;

struct WebServer::Impl {
  Impl(const WebAddress& address, WebInput& in) : input(in), acceptor(ioc) {
    boost::system::error_code ec;
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(address.host, std::to_string(address.port), ec);
    if (ec || results.empty()) {
      throw std::runtime_error("cannot resolve the address " + address.host);
    }
    tcp::endpoint endpoint = results.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      throw std::runtime_error("cannot listen on " + address.host + ":" +
                               std::to_string(address.port) + ": " + ec.message());
    }
    loopback = endpoint.address().is_loopback();
    if (!loopback) token = RandomToken();
    const auto bound = acceptor.local_endpoint();
    const std::string query = token.empty() ? "" : "?token=" + token;
    // A server on every address is opened by one of the machine's own.
    std::vector<std::string> hosts;
    if (bound.address().is_unspecified()) hosts = HostAddresses(bound.address().is_v6());
    if (hosts.empty()) hosts.push_back(bound.address().to_string());
    for (std::string host : hosts) {
      if (host.find(':') != std::string::npos) host = "[" + host + "]";
      urls.push_back("http://" + host + ":" + std::to_string(bound.port()) + "/" + query);
    }
    Accept();
  }

  ~Impl() { closing = true; }

  void Accept();
  // Held by a connection (its HTTP session, then its WebSocket); its end
  // makes room for the next.
  std::shared_ptr<void> TakeSlot();
  void Publish(Picture picture);
  void Add(std::shared_ptr<WsSession> session);
  void Remove(WsSession* session);
  bool Controls(const WsSession* session) const;

  WebInput& input;
  // Before the io_context: a connection that goes as it is destroyed
  // still finds them.
  bool closing = false;
  bool accepting = false;
  size_t connections = 0;
  size_t connectionLimit = ConnectionLimit();
  std::chrono::steady_clock::time_point nextHttpShot{};
  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry{ioc};
  bool loopback = true;
  std::string token;
  std::vector<std::string> urls;
  Picture latest;
  std::map<std::string, std::string> remembered;
  std::vector<std::shared_ptr<WsSession>> clients;  // in the order they came; the first controls
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, WebServer::Impl& server, std::shared_ptr<void> slot)
      : ws_(std::move(socket)),
        server_(server),
        slot_(std::move(slot)),
        shotTimer_(ws_.get_executor()) {}

  void Start(http::request<http::string_body> request) {
    ws_.read_message_max(WebServer::kMaxMessageBytes);
    // Browsers offer permessage-deflate: a scrolled screen's rows are
    // mostly rows sent before.
    websocket::permessage_deflate deflate;
    deflate.server_enable = true;
    ws_.set_option(deflate);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->server_.Add(self);
    });
  }

  void Opened() {
    Queue(TablesMessage(server_.input.DisplayFrame()));
    for (const auto& [kind, json] : server_.remembered) Queue(json);
    SendRole();
    Read();
  }

  void SendRole() {
    Queue(std::string("{\"t\":\"role\",\"control\":") +
          (server_.Controls(this) ? "true" : "false") + "}");
  }

  // A client that stops reading gets no more than this many waiting text
  // messages: each is screen or speaker state that a later one supersedes,
  // so the oldest goes (keys are the PC's, never queued here).
  static constexpr size_t kMaxQueuedTexts = 64;

  void Queue(std::string json) {
    Enqueue(std::move(json));
    size_t texts = 0;
    for (const auto& o : outbox_) texts += std::holds_alternative<std::string>(o);
    if (texts > kMaxQueuedTexts) {
      auto oldest = std::find_if(outbox_.begin(), outbox_.end(), [](const Outgoing& o) {
        return std::holds_alternative<std::string>(o);
      });
      outboxBytes_ -= std::get<std::string>(*oldest).size();
      outbox_.erase(oldest);
    }
  }
  void Queue(std::vector<uint8_t> bytes) { Enqueue(std::move(bytes)); }
  // The current picture, then a screenshot of it with the blink phase it
  // was drawn at: one at a time, a few a second, so a page that asks in a
  // loop cannot stall the machine.
  void RequestShot() {
    if (shotPending_) return;
    shotPending_ = true;
    auto now = std::chrono::steady_clock::now();
    shotTimer_.expires_after(nextShot_ > now ? nextShot_ - now : std::chrono::nanoseconds(0));
    shotTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      auto& server = self->server_;
      self->nextShot_ = std::chrono::steady_clock::now() + kShotInterval;
      server.Publish(server.input.Current());
      self->outbox_.emplace_back(FrameFirst{});
      const int64_t frame = server.input.DisplayFrame();
      self->Queue(ScreenshotMessage(frame, EncodePng(Render(server.latest, frame))));
    });
  }

  void Pump() {
    if (writing_ || closed_) return;
    std::optional<Outgoing> next;
    if (!outbox_.empty() && !std::holds_alternative<FrameFirst>(outbox_.front())) {
      next = std::move(outbox_.front());
      outbox_.pop_front();
      outboxBytes_ -= std::visit([](const auto& m) { return SizeOf(m); }, *next);
    } else if (!paletteSent_ || sentPalette_ != PaletteOf(server_.latest)) {
      // The colours first, so that what comes after them shows right.
      paletteSent_ = true;
      sentPalette_ = PaletteOf(server_.latest);
      next = PaletteMessage(sentPalette_);
    } else {
      // A screenshot's picture, or whatever changed since the last one sent.
      if (!outbox_.empty()) outbox_.pop_front();
      if (auto changed = PictureMessage(sent_, server_.latest)) {
        sent_ = server_.latest;
        next = std::move(*changed);
      } else if (!outbox_.empty()) {
        return Pump();
      }
    }
    if (!next) return;
    writing_ = true;
    current_ = std::move(*next);
    const bool text = std::holds_alternative<std::string>(current_);
    ws_.text(text);
    auto done = [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (auto* b = std::get_if<std::vector<uint8_t>>(&self->current_);
          b && !b->empty() && b->front() == kShotMessage) {
        self->shotPending_ = false;
      }
      if (ec) return self->server_.Remove(self.get());
      self->Pump();
    };
    if (text) {
      ws_.async_write(asio::buffer(std::get<std::string>(current_)), done);
    } else {
      ws_.async_write(asio::buffer(std::get<std::vector<uint8_t>>(current_)), done);
    }
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    shotTimer_.cancel();
    ws_.async_close(
        websocket::close_code::policy_error,
        [self = shared_from_this()](beast::error_code) { self->server_.Remove(self.get()); });
  }

 private:
  struct FrameFirst {};
  using Outgoing = std::variant<std::string, std::vector<uint8_t>, FrameFirst>;

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == websocket::error::message_too_big) return self->Close();
      if (ec) return self->server_.Remove(self.get());
      const bool ok =
          self->ws_.got_text() && self->Handle(beast::buffers_to_string(self->buffer_.data()));
      self->buffer_.consume(self->buffer_.size());
      if (!ok) return self->Close();
      self->Read();
    });
  }

  // False for a message that is not one of the page's.
  bool Handle(const std::string& message) {
    std::string_view m = message;
    const auto space = m.find(' ');
    const std::string_view verb = m.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : m.substr(space + 1);
    const bool control = server_.Controls(this);
    if (verb == "shot" && rest.empty()) {
      if (control) RequestShot();
      return true;
    }
    if (verb == "down" || verb == "up") {
      if (rest.empty() || rest.size() > 32 ||
          !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isalnum(c); })) {
        return false;
      }
      if (control) server_.input.Key(rest, verb == "down");
      return true;
    }
    if (verb == "paste" && space != std::string_view::npos) {
      if (control) server_.input.Paste(rest);
      return true;
    }
    if (verb == "reboot" && rest.empty()) {
      if (control) server_.input.Reboot();
      return true;
    }
    if (verb == "mouse") {
      int v[3];
      std::string_view r = rest;
      for (int& n : v) {
        auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), n);
        if (ec != std::errc{}) return false;
        r.remove_prefix(static_cast<size_t>(end - r.data()));
        if (!r.empty() && r[0] == ' ') r.remove_prefix(1);
      }
      if (!r.empty()) return false;
      if (control) server_.input.Mouse(v[0], v[1], v[2]);
      return true;
    }
    return false;
  }

  static constexpr auto kShotMessage = static_cast<uint8_t>(WireKind::Screenshot);

  static size_t SizeOf(const std::string& m) { return m.size(); }
  static size_t SizeOf(const std::vector<uint8_t>& m) { return m.size(); }
  static size_t SizeOf(FrameFirst) { return 0; }

  template <class Message>
  void Enqueue(Message message) {
    if (closed_) return;
    outboxBytes_ += SizeOf(message);
    // A client that lets this much pile up is not reading: its connection
    // goes at once (a close would wait behind the write it never takes), and
    // the read and write that fail with it remove the session.
    if (outboxBytes_ > kMaxOutboxBytes) {
      closed_ = true;
      outbox_.clear();
      outboxBytes_ = 0;
      shotTimer_.cancel();
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      return;
    }
    outbox_.emplace_back(std::move(message));
    Pump();
  }

  websocket::stream<beast::tcp_stream> ws_;
  WebServer::Impl& server_;
  std::shared_ptr<void> slot_;
  asio::steady_timer shotTimer_;
  std::chrono::steady_clock::time_point nextShot_{};
  bool shotPending_ = false;
  size_t outboxBytes_ = 0;  // of messages queued and not yet written
  beast::flat_buffer buffer_;
  std::deque<Outgoing> outbox_;
  Outgoing current_;
  Picture sent_;
  Palette sentPalette_{};
  bool paletteSent_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, WebServer::Impl& server, std::shared_ptr<void> slot)
      : stream_(std::move(socket)), server_(server), slot_(std::move(slot)) {}

  // The whole request, header and body, within kRequestTimeout.
  void Read() {
    parser_.emplace();
    parser_->body_limit(kMaxRequestBodyBytes);
    stream_.expires_after(kRequestTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (!ec) self->Screen();
                            });
  }

 private:
  // What is refused on the header alone: on an address others reach, a
  // request without the token before anything else is done for it.
  void Screen() {
    const auto& req = parser_->get();
    if (!server_.token.empty() &&
        !SameSecret(QueryParam(View(req.target()), "token"), server_.token)) {
      return Respond(req, http::status::forbidden, "text/plain",
                     "open the address ringpick-pc printed, with its token\n");
    }
    // Two Host headers may name two hosts: which one was meant is unknown.
    if (req.count(http::field::host) > 1) {
      return Respond(req, http::status::bad_request, "text/plain", "one Host header\n");
    }
    if (parser_->is_done()) return Handle(parser_->release());
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->Handle(self->parser_->release());
                     });
  }

  void Handle(http::request<http::string_body> req) {
    const std::string_view target = View(req.target());
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string_view host = View(req[http::field::host]);
    if (server_.loopback && !LoopbackName(HostName(host))) {
      return Respond(req, http::status::forbidden, "text/plain", "not this host\n");
    }
    if (websocket::is_upgrade(req)) {
      // Behind an HTTPS proxy the page's origin is https:// of the same host.
      const std::string_view origin = View(req[http::field::origin]);
      if (path != "/ws" ||
          (origin != "http://" + std::string(host) && origin != "https://" + std::string(host))) {
        return Respond(req, http::status::forbidden, "text/plain", "not from this page\n");
      }
      if (server_.clients.size() >= WebServer::kMaxClients) {
        return Respond(req, http::status::service_unavailable, "text/plain", "too many\n");
      }
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), server_, std::move(slot_))
          ->Start(std::move(req));
      return;
    }
    if (req.method() != http::verb::get) {
      return Respond(req, http::status::method_not_allowed, "text/plain", "GET only\n");
    }
    const std::string query = server_.token.empty() ? "" : "?token=" + server_.token;
    if (path == "/screenshot.png") {
      const auto now = std::chrono::steady_clock::now();
      if (now < server_.nextHttpShot) {
        return Respond(req, http::status::too_many_requests, "text/plain",
                       "a few screenshots a second at most\n");
      }
      server_.nextHttpShot = now + kShotInterval;
      auto png = EncodePng(Render(server_.input.Current(), server_.input.DisplayFrame()));
      return Respond(req, http::status::ok, "image/png", std::string(png.begin(), png.end()));
    }
    // Browsers ask for an icon by themselves; "none" is an answer, not an error.
    if (path == "/favicon.ico") return Respond(req, http::status::no_content, "image/x-icon", "");
    if (auto asset = FindAsset(path)) {
      std::string body(asset->body);
      for (size_t at; (at = body.find("{{QUERY}}")) != std::string::npos;) {
        body.replace(at, 9, query);
      }
      return Respond(req, http::status::ok, asset->type, std::move(body));
    }
    Respond(req, http::status::not_found, "text/plain", "not found\n");
  }

  void Respond(const http::request<http::string_body>& req, http::status status,
               std::string_view type, std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::content_type, std::string(type));
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("X-Frame-Options", "DENY");
    res->keep_alive(req.keep_alive() &&
                    (status == http::status::ok || status == http::status::no_content));
    res->body() = std::move(body);
    res->prepare_payload();
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        if (ec || !res->keep_alive()) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->Read();
                      });
  }

  beast::tcp_stream stream_;
  WebServer::Impl& server_;
  std::shared_ptr<void> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void WebServer::Impl::Accept() {
  // At the limit, the next connection waits in the listen queue until one
  // ends (TakeSlot's release accepts again).
  if (closing || accepting || connections >= connectionLimit) return;
  accepting = true;
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    accepting = false;
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      std::make_shared<HttpSession>(std::move(socket), *this, TakeSlot())->Read();
      return Accept();
    }
    // Out of descriptors (EMFILE, ENFILE) or another failure: accepting
    // again at once would fail again at once, so it waits a moment.
    acceptRetry.expires_after(kAcceptBackoff);
    acceptRetry.async_wait([this](beast::error_code e) {
      if (!e) Accept();
    });
  });
}

std::shared_ptr<void> WebServer::Impl::TakeSlot() {
  ++connections;
  return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) {
    if (closing) return;
    --connections;
    Accept();
  });
}

void WebServer::Impl::Add(std::shared_ptr<WsSession> session) {
  clients.push_back(session);
  session->Opened();
}

void WebServer::Impl::Remove(WsSession* session) {
  auto it = std::find_if(clients.begin(), clients.end(),
                         [&](const auto& c) { return c.get() == session; });
  if (it == clients.end()) return;
  const bool wasControl = it == clients.begin();
  auto keep = *it;  // the session's handler is still running
  clients.erase(it);
  if (wasControl) input.ControlLost();
  if (wasControl && !clients.empty()) clients.front()->SendRole();
}

bool WebServer::Impl::Controls(const WsSession* session) const {
  return !clients.empty() && clients.front().get() == session;
}

WebServer::WebServer(const WebAddress& address, WebInput& input)
    : impl_(std::make_unique<Impl>(address, input)) {}

WebServer::~WebServer() = default;

std::string WebServer::Url() const {
  return impl_->urls.front();
}

const std::vector<std::string>& WebServer::Urls() const {
  return impl_->urls;
}

void WebServer::Poll() {
  impl_->ioc.restart();
  impl_->ioc.poll();
}

void WebServer::RunFor(int timeoutMs, std::span<const int> fds) {
  asio::io_context& ioc = impl_->ioc;
  ioc.restart();
  // Copies of the descriptors, so that the waits' end closes none of the caller's.
  std::vector<asio::posix::stream_descriptor> watched;
  watched.reserve(fds.size());
  bool allWatched = true;
  for (int fd : fds) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      allWatched = false;
      continue;
    }
    auto& d = watched.emplace_back(ioc);
    boost::system::error_code ec;
    d.assign(copy, ec);
    if (ec) {
      ::close(copy);
      watched.pop_back();
      allWatched = false;
      continue;
    }
    d.async_wait(asio::posix::descriptor_base::wait_read,
                 [&ioc, &allWatched](const boost::system::error_code& ec) {
                   if (!ec) {
                     ioc.stop();
                   } else if (ec != asio::error::operation_aborted) {
                     allWatched = false;  // not a descriptor the reactor can wait on
                   }
                 });
  }
  // A descriptor the reactor refused is looked at in short slices by the caller.
  ioc.run_for(std::chrono::milliseconds(watched.empty() || allWatched ? timeoutMs
                                                                      : std::min(timeoutMs, 10)));
  for (auto& d : watched) d.cancel();
  ioc.restart();
  ioc.poll();  // the cancelled waits end here, while their descriptors live
}

void WebServer::Impl::Publish(Picture picture) {
  if (picture == latest) return;
  latest = std::move(picture);
  for (auto& client : clients) client->Pump();
}

void WebServer::Interrupt() {
  impl_->ioc.stop();
}

bool WebServer::HasClients() const {
  return !impl_->clients.empty();
}

void WebServer::Publish(Picture picture) {
  impl_->Publish(std::move(picture));
}

void WebServer::Broadcast(const std::string& json) {
  for (auto& client : impl_->clients) client->Queue(json);
}

void WebServer::Forget(const std::string& kind) {
  impl_->remembered.erase(kind);
}

void WebServer::Remember(const std::string& kind, const std::string& json) {
  impl_->remembered[kind] = json;
  Broadcast(json);
}

}  // namespace pc::console::web
