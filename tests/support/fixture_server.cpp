// Loopback HTTP fixture server: Boost.Beast reads each request on a thread of its connection,
// and the route table answers it with bytes written as they stand.
#include "support/fixture_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/free_port.h"

namespace tv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// ASCII-only folding: adding 32 turns 'A'..'Z' into 'a'..'z' and every other byte is compared as
// it stands; used for header names and the Expect value.
bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Unlisted codes get the word "Status", which still makes a well-formed status line since clients
// read the number.
const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Returns -1 for any non-hex character so the caller can leave a broken escape undecoded.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path a request names, as the routes know it: without scheme and host (a target in
// absolute form), %XX escapes decoded, "." and ".." segments resolved.
std::string routePath(std::string_view target) {
  if (size_t scheme = target.find("://"); scheme != std::string_view::npos && scheme < target.find('/')) {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  // The query is cut before decoding, so an escaped "%3F" stays part of the path.
  target = target.substr(0, target.find('?'));
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    // A '%' without two hex digits after it is copied literally.
    if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  std::vector<std::string> segments;
  bool folder = false;  // the path ends in "/"
  // Worked example: "/a/./b/../c/" gives segments a, c and a trailing slash, so "/a/c/"; a ".."
  // with nothing left to pop is dropped.
  for (size_t i = !decoded.empty() && decoded[0] == '/' ? 1 : 0;;) {
    size_t end = decoded.find('/', i);
    const bool last = end == std::string::npos;
    if (last) end = decoded.size();
    std::string segment = decoded.substr(i, end - i);
    if (segment == ".." || segment == ".") {
      if (segment == ".." && !segments.empty()) segments.pop_back();
      folder = last;
    } else if (!last) {
      segments.push_back(std::move(segment));
    } else if (segment.empty()) {
      folder = true;
    } else {
      segments.push_back(std::move(segment));
    }
    if (last) break;
    i = end + 1;
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  // An empty result becomes "/", so "" and "/.." both route as the root.
  if (folder || path.empty()) path += "/";
  return path;
}

}  // namespace

struct FixtureServer::Listener {
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::atomic<bool> stopping{false};
  std::thread accepting;
  std::mutex mutex;
  std::set<int> open;  // descriptors of the connections being served
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;

  void acceptLoop(FixtureServer& server);
  void serve(FixtureServer& server, tcp::socket socket);
};

// Polls with a 200 ms timeout so stopping is rechecked; finished workers are joined at each
// accept, keeping the vector from growing with dead threads.
void FixtureServer::Listener::acceptLoop(FixtureServer& server) {
  while (!stopping) {
    // The stop shuts the listener down, which wakes the wait at once.
    pollfd p{acceptor->native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    error_code ec;
    tcp::socket socket(io);
    acceptor->accept(socket, ec);
    // A connection accepted after the stop is dropped unserved, closed when its socket goes out of
    // scope.
    if (ec || stopping) continue;
    socket.set_option(tcp::no_delay(true), ec);
    std::lock_guard lock(mutex);
    for (auto it = workers.begin(); it != workers.end();) {
      if (*it->done) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    // The descriptor is registered under the mutex before its thread starts, so the destructor
    // either sees it in open or finds the thread in workers.
    open.insert(socket.native_handle());
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers.push_back({std::thread([this, &server, done, s = std::move(socket)]() mutable {
                         serve(server, std::move(s));
                         *done = true;
                       }),
                       done});
  }
}

void FixtureServer::Listener::serve(FixtureServer& server, tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // Headers up to 1 MiB, bodies up to 4 GiB (1 << 32).
    parser.header_limit(1u << 20);
    parser.body_limit(1ull << 32);
    error_code ec;
    http::read_header(socket, buffer, parser, ec);
    if (ec) break;
    // Clients that sent Expect: 100-continue wait for this interim reply before sending the body
    // read next.
    if (sameNoCase(parser.get()[http::field::expect], "100-continue"))
      asio::write(socket, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
    if (!ec && !parser.is_done()) http::read(socket, buffer, parser, ec);
    if (ec) break;
    const auto& msg = parser.get();
    FixtureRequest req;
    req.method = std::string(msg.method_string());
    const std::string target(msg.target());
    req.path = routePath(target);
    // The query is taken from the raw target undecoded, unlike the path.
    if (size_t q = target.find('?'); q != std::string::npos) req.query = target.substr(q + 1);
    for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    std::string bytes;
    // A false answer, for neverAnswer or a stop, closes the connection with no response.
    if (!server.answer(req, bytes)) break;
    asio::write(socket, asio::buffer(bytes), ec);
    if (ec || !server.keepAlive_ || !msg.keep_alive()) break;
  }
  // The descriptor leaves open under the mutex before the socket closes, so the destructor's
  // shutdown only reaches descriptors still owned by a live socket.
  std::lock_guard lock(mutex);
  open.erase(socket.native_handle());
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

// Returns the first match regardless of case, or "" when absent, so a missing header cannot be
// told from an empty one.
std::string FixtureRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameNoCase(k, name)) return v;
  return "";
}

FixtureServer::FixtureServer(bool keepAlive, bool lowPort) : keepAlive_(keepAlive), net_(std::make_unique<Listener>()) {
  // A low port is picked first and may be taken before the server listens: a few tries.
  std::string failure;
  // Port 0 lets the system choose and cannot be taken first, so one try; a picked low port may be
  // lost to another process, so up to 20.
  for (int attempt = 0; attempt < (lowPort ? 20 : 1) && !net_->acceptor; ++attempt) {
    try {
      tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"),
                       static_cast<unsigned short>(lowPort ? freeLowLoopbackPort() : 0));
      tcp::acceptor acceptor(net_->io);
      acceptor.open(at.protocol());
      acceptor.set_option(tcp::acceptor::reuse_address(true));
      acceptor.bind(at);
      acceptor.listen(64);
      net_->acceptor.emplace(std::move(acceptor));
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!net_->acceptor) throw std::runtime_error("fixture server: cannot listen on 127.0.0.1: " + failure);
  // Read back from the acceptor, so with port 0 it is the port the system chose.
  port_ = net_->acceptor->local_endpoint().port();
  net_->accepting = std::thread([this] { net_->acceptLoop(*this); });
}

// Order matters: stopping_ releases answers parked in neverAnswer or a delay, shutting the
// listener wakes the poll, and shutting open connections wakes reads and writes, so every join
// below returns.
FixtureServer::~FixtureServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  Listener& n = *net_;
  n.stopping = true;
  ::shutdown(n.acceptor->native_handle(), SHUT_RDWR);
  n.accepting.join();
  std::vector<Listener::Worker> workers;
  {
    // Connections waiting for a request (kept alive) or writing to a client that does not
    // read are woken by shutting them down; each thread closes its own.
    std::lock_guard lock(n.mutex);
    for (int fd : n.open) ::shutdown(fd, SHUT_RDWR);
    // Joined outside the lock because each finishing serve takes n.mutex to remove its descriptor.
    workers.swap(n.workers);
  }
  for (auto& w : workers) w.thread.join();
}

// Replaces any earlier route for the path; paths are matched after routePath normalizes them.
void FixtureServer::route(std::string path, FixtureRoute answer) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(answer);
}

// Queued answers are used once each, in order, ahead of the route for the same path.
void FixtureServer::queue(std::string path, FixtureRoute answer) {
  std::lock_guard lock(mutex_);
  queued_[std::move(path)].push_back(std::move(answer));
}

void FixtureServer::page(std::string path, std::string contentType, std::string body) {
  FixtureRoute r;
  r.headers.emplace_back("Content-Type", std::move(contentType));
  r.body = std::move(body);
  route(std::move(path), std::move(r));
}

std::string FixtureServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FixtureServer::url(std::string_view path) const { return baseUrl() + std::string(path); }

std::vector<FixtureRequest> FixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

FixtureRequest FixtureServer::lastRequest(std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (it->path == path) return *it;
  return {};
}

// Every request is recorded, even unanswered ones. Worked example: queue A then route B on one
// path, and the first request gets A and later ones B.
bool FixtureServer::answer(const FixtureRequest& req, std::string& bytes) {
  FixtureRoute answer;
  bool found = false;
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(req);
    auto it = routes_.find(req.path);
    if (auto q = queued_.find(req.path); q != queued_.end() && !q->second.empty()) {
      answer = std::move(q->second.front());
      q->second.pop_front();
      found = true;
    } else if (it != routes_.end()) {
      answer = it->second;
      found = true;
    }
    if (found && answer.neverAnswer) {
      // Holds the connection until the destructor sets stopping_.
      stopped_.wait(lock, [this] { return stopping_; });
      return false;  // close without a word
    }
    if (found && answer.delayMs > 0) {
      // A stop cuts the delay short and closes without answering.
      stopped_.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping_; });
      if (stopping_) return false;
    }
  }
  // Runs outside mutex_, so the callback may call route or queue without locking the non-recursive
  // mutex twice.
  if (answer.onRequest) answer.onRequest();
  if (!found) {
    answer.status = 404;
    answer.headers.emplace_back("Content-Type", "text/plain");
    answer.body = "not found";
  }

  bytes = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
  for (const auto& [k, v] : answer.headers) bytes += k + ": " + v + "\r\n";
  // Content-Length is always the body size, also for HEAD where the body is left out below.
  bytes += "Content-Length: " + std::to_string(answer.body.size()) +
           (keepAlive_ ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
  if (req.method != "HEAD") bytes += answer.body;
  return true;
}

}  // namespace tv::test
