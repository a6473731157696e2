// A loopback HTTP server for tests: serves registered routes on 127.0.0.1 at a free port,
// records the requests it saw, and stops in its destructor.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::test {

// What one path answers.
struct FixtureRoute {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  std::string body;                                          // raw bytes
  int delayMs = 0;            // wait this long before answering
  bool neverAnswer = false;   // hold the connection open until the server stops
  // Runs on the server's thread once the request is in, before the answer is sent (tests
  // count the requests in flight with it).
  std::function<void()> onRequest = nullptr;
};

// One request the server received.
struct FixtureRequest {
  std::string method;
  std::string path;                                         // without the query string
  std::string query;                                        // without the "?"
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of a header by name (letter case ignored); "" when absent.
  std::string header(std::string_view name) const;
};

class FixtureServer {
 public:
  // Starts listening on 127.0.0.1 at a port the system picks; throws std::runtime_error on failure.
  // Every answer closes its connection, unless keepAlive (which most real sites offer).
  // lowPort: a port below 32768, for clients that keep the port in a 16-bit number.
  explicit FixtureServer(bool keepAlive = false, bool lowPort = false);
  // Stops the server; requests that were told never to answer are released first.
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  // Registers (or replaces) the answer for an exact path such as "/page.html".
  void route(std::string path, FixtureRoute answer);
  // Queues an answer for the next request to path, ahead of its route: queued answers go
  // out once each, in order; then the route answers (a server that fails twice, then works).
  void queue(std::string path, FixtureRoute answer);
  // Shorthand: status 200, one Content-Type header, the body.
  void page(std::string path, std::string contentType, std::string body);
  // "http://127.0.0.1:<port>".
  std::string baseUrl() const;
  // baseUrl() + path.
  std::string url(std::string_view path) const;
  int port() const { return port_; }
  // Every request received so far, in arrival order (paths without a route answer 404).
  std::vector<FixtureRequest> requests() const;
  // The last request for path; an empty FixtureRequest when there was none.
  FixtureRequest lastRequest(std::string_view path) const;

 private:
  struct Listener;  // the sockets and their threads
  // Records req and makes its answer from the routes, after the route's wait; false when
  // the connection is to close without a word (never answer, or the server stops).
  bool answer(const FixtureRequest& req, std::string& bytes);

  bool keepAlive_ = false;
  std::unique_ptr<Listener> net_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, FixtureRoute, std::less<>> routes_;
  std::map<std::string, std::deque<FixtureRoute>, std::less<>> queued_;
  std::vector<FixtureRequest> requests_;
};

}  // namespace tv::test
