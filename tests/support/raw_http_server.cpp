// The scripted loopback HTTP server of the tests (see raw_http_server.h).
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/free_port.h"

namespace tv::test {

RawHttpServer::RawHttpServer() {
  // SOCK_CLOEXEC keeps the listening socket out of any child the tests spawn.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket() failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound = false;
  // Up to five random low ports are tried on the same socket before the constructor gives up.
  for (int attempt = 0; attempt < 5 && !bound; ++attempt) {
    port_ = freeLowLoopbackPort();
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (!bound || ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on loopback");
  }
  // The acceptor starts only once listen has succeeded, and it uses this until the destructor
  // joins it.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  // Every loop checks stopping_ within about 50 ms (a poll timeout) or 20 ms (the stall sleep), so
  // the joins finish and connections held open by a stall or drip are released.
  stopping_ = true;
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listenFd_);
}

void RawHttpServer::route(const std::string& target, RawAnswer answer) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(answer);
}

void RawHttpServer::queue(const std::string& target, RawAnswer answer) {
  std::lock_guard lock(mutex_);
  queued_[target].push_back(std::move(answer));
}

std::string RawHttpServer::answer(int status, const std::string& body,
                                  const std::vector<std::pair<std::string, std::string>>& headers, bool length) {
  // Builds the status line with the reason text "X", always Connection: close, then the headers as
  // given. Content-Length is added from the body size only when length is set and no header named
  // exactly "Content-Length" was given; body "abc" gets "Content-Length: 3".
  std::string s = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
  bool given = false;
  for (const auto& [k, v] : headers) {
    s += k + ": " + v + "\r\n";
    if (k == "Content-Length") given = true;
  }
  if (length && !given) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return s + "\r\n" + body;
}

std::string RawHttpServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawHttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // A 50 ms poll instead of a blocking accept lets the loop see stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Each connection gets its own thread, kept in workers_ under mutex_.
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void RawHttpServer::serve(int fd) {
  std::string head;
  char buf[4096];
  // Reads until the blank line that ends the head, the peer closes, or the server stops; anything
  // after the head is read only if it arrived in the same chunk.
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  // The target is the text between the first two spaces, so "GET /a?b HTTP/1.1" gives "/a?b" and
  // routes match the query too; a malformed head gives "".
  auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
  std::string target = sp1 == std::string::npos || sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
  RawAnswer a{answer(404, "not here"), false};
  {
    std::lock_guard lock(mutex_);
    // Every head is recorded, even an empty one from a client that closed early.
    requests_.push_back(head);
    // A queued answer goes out once and ahead of the route; the route answers when the queue is
    // empty, and a 404 answers when there is neither.
    if (auto q = queued_.find(target); q != queued_.end() && !q->second.empty()) {
      a = std::move(q->second.front());
      q->second.pop_front();
    } else if (auto it = routes_.find(target); it != routes_.end()) {
      a = it->second;
    }
  }
  size_t sent = 0;
  while (sent < a.bytes.size() && !stopping_) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
    // process.
    ssize_t n = ::send(fd, a.bytes.data() + sent, a.bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // After the bytes are sent, one "x" goes out every dripMs until the client leaves or the server
  // stops.
  while (a.dripMs > 0 && !stopping_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(a.dripMs));
    if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;  // the client left
  }
  while (a.stall && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(fd);
}

}  // namespace tv::test
