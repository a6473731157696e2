// A loopback HTTP server that sends scripted bytes as they stand: for answers a well-behaved
// server would not give (no Content-Length, a length that lies, a body that stalls or drips).
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::test {

struct RawAnswer {
  std::string bytes;   // status line, headers, blank line and body, sent as given
  bool stall = false;  // after the bytes, hold the connection open until the server stops
  // Above 0: after the bytes, one more byte every dripMs milliseconds until the server stops
  // or the client leaves (a server that keeps a transfer alive and never finishes it).
  int dripMs = 0;
};

class RawHttpServer {
 public:
  // Listens on 127.0.0.1 at a free port below 32768; throws std::runtime_error on failure.
  RawHttpServer();
  // Stops, releasing stalled connections.
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // The answer for an exact request target ("/f.zip"); others get a 404.
  void route(const std::string& target, RawAnswer answer);
  // An answer for the next request to target, ahead of its route; queued answers go out
  // once each, in order.
  void queue(const std::string& target, RawAnswer answer);
  // "HTTP/1.1 <status>" with the headers and the body, closing the connection; a
  // Content-Length of the body's size unless one is given in headers or length is false.
  static std::string answer(int status, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& headers = {},
                            bool length = true);
  std::string url(const std::string& target) const;
  int port() const { return port_; }
  // The raw request heads received, in arrival order.
  std::vector<std::string> requests() const;

 private:
  void acceptLoop();
  void serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, RawAnswer> routes_;
  std::map<std::string, std::deque<RawAnswer>> queued_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace tv::test
