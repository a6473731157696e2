// Keeps slow and greedy clients from taking the web host's worker threads: a connection that
// has not delivered its request headers (or its form body) in time is cut, and so is one over
// the limit of connections from one address. It also counts the requests being served, so a
// stop can wait for them to finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tv::web {

class ConnectionGuard {
 public:
  struct Limits {
    std::chrono::milliseconds headerTimeout{5000};  // from connecting (or the last answer) to the full request head
    std::chrono::milliseconds bodyTimeout{60000};   // for the whole request body
    int perAddress = 32;                             // open connections from one client address
    std::vector<std::string> exempt;                 // addresses without a limit (a proxy in front)
  };
  // A connection that has sent a request head, as civetweb's connection data.
  struct Connection;

  explicit ConnectionGuard(Limits limits);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Starts watching the connections accepted on localPort.
  void watch(int localPort);

  // A request head from address:remotePort has arrived: no deadline while it is served.
  // known: the connection's record from an earlier request (keep-alive), or null. Returns
  // the record, to be given back to the calls below.
  Connection* requestBegins(Connection* known, const std::string& address, int remotePort);
  // Reading its body: due within the body timeout; bodyRead() lifts that deadline again.
  void bodyBegins(Connection* c);
  void bodyRead(Connection* c);
  // Its answer is complete: the next request head (keep-alive) is due within the header timeout.
  void requestEnds(Connection* c);
  // Every connection calls this as it closes (c null when it never sent a request head),
  // before its socket is closed.
  void closed(Connection* c);

  // Requests being served now.
  int serving();
  // Waits until no request is being served, at most `grace`; true when none is.
  bool waitIdle(std::chrono::milliseconds grace);

 private:
  void run(int localPort);
  int sweep(int localPort);  // returns how many connections it cut
  void setDeadline(Connection* c, std::chrono::milliseconds after);

  Limits limits_;
  std::set<std::string> exempt_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::map<std::string, Connection*> known_;  // by "address|port"
  std::map<std::string, std::chrono::steady_clock::time_point> unknownSince_;  // accepted, no head yet
  int serving_ = 0;
  bool quit_ = false;
  std::thread watcher_;
};

}  // namespace tv::web
