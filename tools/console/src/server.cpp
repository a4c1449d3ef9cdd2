/*
 * Carries a browser connection from accept to reply or live channel. Each accepted socket becomes
 * an HttpSession that answers requests in turn; an upgrade on /ws hands the socket and its number
 * to a WsSession, which registers with the Server. Incoming text goes to handleText(): plot
 * operations are served on the io thread, others run on the workers and answer through send(),
 * which posts back. Sessions live by the shared pointers their pending handlers hold, while the
 * server's map keeps weak ones. attach() has to come before start(), as handleText() uses the
 * attached parts.
 */
#include "server.h"

#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <peer/failure.h>

#include "actions.h"
#include "plot_hub.h"
#include "system_watch.h"
#include "workers.h"

namespace console {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One page's live channel. Only the io thread touches it; other threads
// reach it through Server::send(), which posts, and ready(), which reads the
// atomic backlog.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, Server& server, std::uint64_t id)
      : ws_(std::move(socket)), server_(server), id_(id) {}

  std::uint64_t id() const { return id_; }
  std::size_t backlog() const { return backlog_.load(); }

  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(1 << 20);
    auto self = shared_from_this();
    ws_.async_accept(request, [self](beast::error_code ec) {
      if (ec) return;
      // Registered before the first read, so that a reply to the first request finds the session
      // by its number. A failed handshake returns above and was never registered.
      self->server_.opened(self);
      self->read();
    });
  }

  void queue(std::string message, bool binary) {
    // The backlog counts whole messages until their write ends. A size of 1 after the push means
    // no write was running; with more, the running write's handler goes on to the next, since a
    // websocket stream allows one async_write at a time.
    backlog_ += message.size();
    out_.push_back({std::move(message), binary});
    if (out_.size() == 1) write();
  }

 private:
  struct Out {
    std::string bytes;
    bool binary;
  };

  void read() {
    auto self = shared_from_this();
    ws_.async_read(in_, [self](beast::error_code ec, std::size_t) {
      if (ec) {
        self->server_.closed(self->id_);
        return;
      }
      std::string text = beast::buffers_to_string(self->in_.data());
      // The buffer would otherwise keep this message and the next would be appended to it.
      self->in_.consume(self->in_.size());
      if (self->ws_.got_text()) self->server_.handleText(self, text);
      self->read();
    });
  }

  void write() {
    auto self = shared_from_this();
    ws_.binary(out_.front().binary);
    // The write refers to the bytes in place, so the front entry stays in the deque until the
    // handler runs; push_back on a deque leaves it where it is.
    ws_.async_write(asio::buffer(out_.front().bytes), [self](beast::error_code ec, std::size_t) {
      self->backlog_ -= self->out_.front().bytes.size();
      self->out_.pop_front();
      if (ec) {
        self->out_.clear();
        self->backlog_ = 0;
        return;
      }
      if (!self->out_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  std::uint64_t id_;
  beast::flat_buffer in_;
  std::deque<Out> out_;
  std::atomic<std::size_t> backlog_{0};
};

namespace {

// One HTTP connection: requests one after another until it upgrades or closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Server& server, std::uint64_t id)
      : stream_(std::move(socket)), server_(server), nextId_(id) {}

  void start() { read(); }

 private:
  void read() {
    // A parser serves a single message, so each request gets a new one, while buffer_ stays and
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    // The deadline stays in force until it is set again, so the 30 seconds cover waiting for the
    // request, reading it and writing its reply.
    stream_.expires_after(std::chrono::seconds(30));
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->handle(self->parser_->release());
    });
  }

  void handle(http::request<http::string_body> request) {
    RequestFacts facts;
    facts.target = std::string(request.target());
    facts.host = std::string(request[http::field::host]);
    facts.cookie = std::string(request[http::field::cookie]);
    facts.origin = std::string(request[http::field::origin]);
    facts.upgrade = websocket::is_upgrade(request);
    const Access& access = server_.access();
    const Access::Verdict verdict = access.check(facts);
    const std::string path = targetPath(facts.target);
    if (verdict != Access::kAllowed) {
      reply(request,
            verdict == Access::kNoToken ? http::status::unauthorized : http::status::forbidden,
            "text/plain",
            verdict == Access::kNoToken ? "the console needs its token (the URL it printed)\n"
                                        : "forbidden: this host or origin is not the console's\n");
      return;
    }
    if (facts.upgrade) {
      if (path != "/ws") {
        reply(request, http::status::not_found, "text/plain", "not found\n");
        return;
      }
      // The HTTP deadline is switched off because the websocket stream has its own timeouts. No
      // read() follows, so this object ends and the WsSession owns the socket under the same
      // number.
      stream_.expires_never();
      auto ws = std::make_shared<WsSession>(stream_.release_socket(), server_, nextId_);
      ws->start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      reply(request, http::status::method_not_allowed, "text/plain", "only GET\n");
      return;
    }
    if (path == "/csv") {
      std::string body = server_.csv(facts.target);
      if (body.empty()) {
        reply(request, http::status::not_found, "text/plain", "that port is not plotted\n");
      } else {
        reply(request, http::status::ok, "text/csv; charset=utf-8", std::move(body));
      }
      return;
    }
    if (path == "/robot") {
      reply(request, http::status::ok, "application/json", server_.robot());
      return;
    }
    std::string file, type;
    if (!server_.files().lookup(path, file, type)) {
      reply(request, http::status::not_found, "text/plain", "not found\n");
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // Only file replies can carry the cookie. A page opened with the token in its URL gets it
    // here, and later requests can show it in the Cookie header that handle() passes to the check.
    const bool setCookie = access.tokenInUrl(facts.target);
    reply(request, http::status::ok, type, body.str(), setCookie ? access.setCookie() : "");
  }

  void reply(const http::request<http::string_body>& request, http::status status,
             const std::string& type, std::string body, const std::string& cookie = "") {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::server, "tabrimon-console");
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Content-Security-Policy",
                  "default-src 'self'; style-src 'self' 'unsafe-inline'; "
                  "connect-src 'self'; frame-ancestors 'none'");
    if (!cookie.empty()) response->set(http::field::set_cookie, cookie);
    response->keep_alive(request.keep_alive());
    if (request.method() != http::verb::head) response->body() = std::move(body);
    // Has to come after the body is in place, as it derives the Content-Length from it.
    response->prepare_payload();
    auto self = shared_from_this();
    http::async_write(stream_, *response, [self, response](beast::error_code ec, std::size_t) {
      // need_eof() is true when the end of the reply closes the connection; otherwise the next
      // request is read only now, which keeps replies in request order.
      if (ec || response->need_eof()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  Server& server_;
  std::uint64_t nextId_;
  beast::flat_buffer buffer_;
  boost::optional<http::request_parser<http::string_body>> parser_;
};

tcp::endpoint endpointFor(const std::string& address, int port) {
  return tcp::endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port));
}

}  // namespace

// Port 0 probes upwards: with 8080 taken, bind throws, the acceptor is closed so it can be opened
// again, and 8081 is tried; an error at 8179 is passed on. Access is made last because it needs
// the port that was found.
Server::Server(const std::string& address, int port, const std::vector<std::string>& allowedHosts,
               StaticFiles files, const std::string& token)
    : acceptor_(io_), systemTimer_(io_), files_(std::move(files)) {
  auto open = [&](int p) {
    tcp::endpoint endpoint = endpointFor(address, p);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
  };
  if (port != 0) {
    open(port);
    port_ = port;
  } else {
    for (int p = 8080; p < 8180; ++p) {
      try {
        open(p);
        port_ = p;
        break;
      } catch (const boost::system::system_error& e) {
        beast::error_code ignored;
        acceptor_.close(ignored);
        if (p == 8179) throw;
      }
    }
  }
  access_ = std::make_unique<Access>(address, port_, allowedHosts, token);
}

Server::~Server() { stop(); }

void Server::attach(SystemWatch& watch, Actions& actions, PlotHub& plots, Workers& workers) {
  watch_ = &watch;
  actions_ = &actions;
  plots_ = &plots;
  workers_ = &workers;
}

// The accept and the timer are armed before the thread starts, since io_.run() returns at once
// when there is no work.
void Server::start() {
  accept();
  systemTick();
  thread_ = std::thread([this] { io_.run(); });
}

// A second call returns at once because the thread is no longer joinable. It must not run on the
// io thread, which cannot join itself.
void Server::stop() {
  if (!thread_.joinable()) return;
  io_.stop();
  thread_.join();
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      std::make_shared<HttpSession>(std::move(socket), *this, nextSession_++)->start();
    }
    accept();
  });
}

// At a rate of 5 the timer is set to 200 ms, counted anew after each round's work.
void Server::systemTick() {
  systemTimer_.expires_after(std::chrono::milliseconds(1000 / kSystemRate));
  systemTimer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    if (watch_ != nullptr) {
      nlohmann::json system = watch_->snapshot();
      system["plotted"] = plots_->fedPorts();
      for (const auto& fact : facts_.items()) system[fact.key()] = fact.value();
      std::string text = nlohmann::json({{"type", "system"}, {"system", system}}).dump();
      if (text != lastSystem_) {
        lastSystem_ = text;
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        for (auto& s : sessions_) {
          if (auto session = s.second.lock()) session->queue(text, false);
        }
      }
    }
    systemTick();
  });
}

void Server::opened(const std::shared_ptr<WsSession>& session) {
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sessions_[session->id()] = session;
  }
  // A newcomer would otherwise see nothing until the next change; before the first snapshot there
  // is nothing to send.
  if (!lastSystem_.empty()) session->queue(lastSystem_, false);
}

void Server::closed(std::uint64_t session) {
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sessions_.erase(session);
  }
  // Called after the lock is released: ready() and send() take the same non-recursive mutex, so a
  // call back into them would deadlock.
  if (plots_ != nullptr) plots_->dropSession(session);
}

// Counts only what queue() has received; messages posted by send() but not yet run are not in the
// backlog.
bool Server::ready(std::uint64_t session) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return false;
  auto s = it->second.lock();
  return s && s->backlog() < kBacklogBytes;
}

void Server::send(std::uint64_t session, std::string message, bool binary) {
  std::weak_ptr<WsSession> target;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return;
    target = it->second;
  }
  // The weak pointer lets the session end before the handler runs, and the message is then
  // dropped.
  auto bytes = std::make_shared<std::string>(std::move(message));
  asio::post(io_, [target, bytes, binary] {
    if (auto s = target.lock()) s->queue(std::move(*bytes), binary);
  });
}

void Server::handleText(const std::shared_ptr<WsSession>& session, const std::string& text) {
  nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  if (!request.is_object()) return;
  const std::string op = request.value("op", "");
  if (op == "plot") {
    PlotRequest plot;
    plot.plot = request.value("plot", 0);
    plot.generation = request.value("generation", 0);
    plot.port = request.value("port", "");
    for (const auto& e : request.value("entries", nlohmann::json::array()))
      if (e.is_number_integer()) plot.entries.push_back(e.get<int>());
    // Limits the request: 300 seconds become 60, 0 become 1, and 5 columns become 10.
    plot.seconds = std::min(60.0, std::max(1.0, request.value("seconds", 10.0)));
    plot.columns = std::min(8000, std::max(10, request.value("columns", 800)));
    plots_->show(session->id(), plot);
    return;
  }
  if (op == "unplot") {
    plots_->hide(session->id(), request.value("plot", 0));
    return;
  }
  const nlohmann::json id = request.value("id", nlohmann::json());
  const std::uint64_t sessionId = session->id();
  // The job holds the session's number rather than the session, so a closed page is not kept alive
  // and send() drops its replies.
  workers_->run([this, request, id, sessionId] {
    nlohmann::json reply = {{"type", "reply"}, {"id", id}};
    try {
      // Progress messages carry the request's id, so the page can match them; ok is set only once
      // run() has returned or failed.
      reply["data"] = actions_->run(request, [this, id, sessionId](nlohmann::json message) {
        message["id"] = id;
        send(sessionId, message.dump(), false);
      });
      reply["ok"] = true;
    } catch (const peer::Failure& e) {
      reply["ok"] = false;
      reply["message"] = e.what();
      std::cerr << "console: " << request.value("op", "?") << " refused: " << e.what() << std::endl;
    } catch (const CORBA::Exception& e) {
      reply["ok"] = false;
      reply["message"] = std::string("unexpected CORBA exception ") + e._name();
    }
    send(sessionId, reply.dump(), false);
  });
}

// An empty result is the refusal, as for seconds that are not a number or a port the plots give
// nothing for. Missing seconds mean 10, and 120 is cut to 60.
std::string Server::csv(const std::string& target) const {
  const std::string port = queryValue(target, "port");
  const std::string seconds = queryValue(target, "seconds");
  double s = 10;
  try {
    if (!seconds.empty()) s = std::stod(seconds);
  } catch (const std::exception&) {
    return std::string();
  }
  std::string text;
  if (plots_ == nullptr || !plots_->csv(port, std::min(60.0, std::max(0.0, s)), text))
    return std::string();
  return text;
}

}  // namespace console
