// Loopback HTTP fixture server on civetweb: one catch-all handler answers from the route table.
#include "support/fixture_server.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/free_port.h"

namespace tv::test {

namespace {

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

// civetweb initialises its library state once per process; tests may start many servers.
struct LibraryInit {
  LibraryInit() { mg_init_library(0); }
};

// Opens and closes one connection to the listener.
void poke(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

}  // namespace

std::string FixtureRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameNoCase(k, name)) return v;
  return "";
}

FixtureServer::FixtureServer(bool keepAlive, bool lowPort) : keepAlive_(keepAlive) {
  static LibraryInit init;
  mg_callbacks callbacks{};
  // A low port is picked first and may be taken before the server listens: a few tries.
  for (int attempt = 0; attempt < (lowPort ? 20 : 1) && !ctx_; ++attempt) {
    const std::string listen = lowPort ? "127.0.0.1:" + std::to_string(freeLowLoopbackPort()) : "127.0.0.1:0";
    const char* options[] = {"listening_ports",    listen.c_str(), "num_threads",       "8",
                             "tcp_nodelay",        "1",            "request_timeout_ms", "30000",
                             "enable_keep_alive",  keepAlive ? "yes" : "no", nullptr};
    ctx_ = mg_start(&callbacks, nullptr, options);
  }
  if (!ctx_) throw std::runtime_error("fixture server: cannot listen on 127.0.0.1");
  mg_server_port ports[2]{};
  int n = mg_get_server_ports(ctx_, 2, ports);
  if (n < 1 || ports[0].port <= 0) {
    mg_stop(ctx_);
    throw std::runtime_error("fixture server: no port");
  }
  port_ = ports[0].port;
  mg_set_request_handler(ctx_, "/", &FixtureServer::handle, this);
}

FixtureServer::~FixtureServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // civetweb's listener notices the stop only when its poll wakes (every two seconds);
  // a connection of our own wakes it at once, so tests need not wait.
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    mg_stop(ctx_);
    done = true;
  });
  while (!done) {
    poke(port_);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stopper.join();
}

void FixtureServer::route(std::string path, FixtureRoute answer) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(answer);
}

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

int FixtureServer::handle(mg_connection* conn, void* self) {
  return static_cast<FixtureServer*>(self)->serve(conn);
}

int FixtureServer::serve(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  FixtureRequest req;
  req.method = info->request_method ? info->request_method : "";
  req.path = info->local_uri ? info->local_uri : "";
  req.query = info->query_string ? info->query_string : "";
  for (int i = 0; i < info->num_headers; ++i)
    req.headers.emplace_back(info->http_headers[i].name, info->http_headers[i].value);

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
      stopped_.wait(lock, [this] { return stopping_; });
      return 1;  // close without a word
    }
    if (found && answer.delayMs > 0) {
      stopped_.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping_; });
      if (stopping_) return 1;
    }
  }
  if (answer.onRequest) answer.onRequest();
  if (!found) {
    answer.status = 404;
    answer.headers.emplace_back("Content-Type", "text/plain");
    answer.body = "not found";
  }

  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
  for (const auto& [k, v] : answer.headers) head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(answer.body.size()) +
          (keepAlive_ ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
  mg_write(conn, head.data(), head.size());
  if (req.method != "HEAD" && !answer.body.empty()) mg_write(conn, answer.body.data(), answer.body.size());
  return answer.status;
}

}  // namespace tv::test
