// Deadlines and per-address limits for the web host's connections.
//
// civetweb gives a connection one worker thread from accept to close, and its own timeout
// restarts with every byte received, so a client trickling its headers would hold a worker
// for ever; and it tells nothing about a connection before its request head is complete. So
// a watcher thread looks at the sockets accepted on the server's port itself (a few times a
// second) and shuts down the ones that are late or over their address's limit: civetweb's
// pending read then fails and the worker closes the connection as usual. The socket stays
// civetweb's to close. Every close first passes closed(), which waits for the mutex the
// watcher holds while it cuts, so a descriptor it cuts cannot have been reused meanwhile.
#include "platform/web/connection_guard.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace tv::web {

using Clock = std::chrono::steady_clock;

struct ConnectionGuard::Connection {
  std::string ends;  // "address|port"
  std::string address;
  Clock::time_point since;  // when its first request head arrived
  Clock::time_point deadline = Clock::time_point::max();
  bool serving = false;
};

namespace {

constexpr Clock::time_point kNever = Clock::time_point::max();

struct Socket {
  int fd = -1;
  std::string address;
  std::string ends;  // "address|port"
};

// The far end of a connected socket accepted on localPort; nullopt for any other descriptor.
std::optional<Socket> acceptedSocket(int fd, int localPort) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  sockaddr_storage local{}, peer{};
  socklen_t ll = sizeof local, pl = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) return std::nullopt;
  int port = 0;
  if (local.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  else if (local.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  if (port != localPort) return std::nullopt;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) return std::nullopt;  // the listener
  char text[INET6_ADDRSTRLEN] = "";
  int remotePort = 0;
  if (peer.ss_family == AF_INET) {
    auto* p = reinterpret_cast<sockaddr_in*>(&peer);
    inet_ntop(AF_INET, &p->sin_addr, text, sizeof text);
    remotePort = ntohs(p->sin_port);
  } else if (peer.ss_family == AF_INET6) {
    auto* p = reinterpret_cast<sockaddr_in6*>(&peer);
    inet_ntop(AF_INET6, &p->sin6_addr, text, sizeof text);
    remotePort = ntohs(p->sin6_port);
  } else {
    return std::nullopt;
  }
  return Socket{fd, text, std::string(text) + "|" + std::to_string(remotePort)};
}

std::vector<Socket> acceptedSockets(int localPort) {
  std::vector<Socket> found;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd == dirfd(dir)) continue;
    if (auto s = acceptedSocket(fd, localPort)) found.push_back(std::move(*s));
  }
  closedir(dir);
  return found;
}

}  // namespace

ConnectionGuard::ConnectionGuard(Limits limits)
    : limits_(std::move(limits)), exempt_(limits_.exempt.begin(), limits_.exempt.end()) {}

ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  for (auto& [ends, c] : known_) delete c;
}

void ConnectionGuard::watch(int localPort) {
  if (!watcher_.joinable()) watcher_ = std::thread([this, localPort] { run(localPort); });
}

ConnectionGuard::Connection* ConnectionGuard::requestBegins(Connection* known, const std::string& address,
                                                            int remotePort) {
  std::lock_guard lock(mutex_);
  Connection* c = known;
  if (!c) {
    c = new Connection{address + "|" + std::to_string(remotePort), address, Clock::now()};
    if (auto old = known_.find(c->ends); old != known_.end()) {  // a record its close did not reach
      if (old->second->serving) --serving_;
      delete old->second;
      known_.erase(old);
    }
    known_[c->ends] = c;
    unknownSince_.erase(c->ends);
  }
  c->deadline = kNever;
  if (!c->serving) ++serving_;
  c->serving = true;
  return c;
}

void ConnectionGuard::setDeadline(Connection* c, std::chrono::milliseconds after) {
  std::lock_guard lock(mutex_);
  c->deadline = after.count() < 0 ? kNever : Clock::now() + after;
}

void ConnectionGuard::bodyBegins(Connection* c) {
  if (c) setDeadline(c, limits_.bodyTimeout);
}

void ConnectionGuard::bodyRead(Connection* c) {
  if (c) setDeadline(c, std::chrono::milliseconds(-1));
}

void ConnectionGuard::requestEnds(Connection* c) {
  if (!c) return;
  std::lock_guard lock(mutex_);
  c->deadline = Clock::now() + limits_.headerTimeout;
  if (c->serving && --serving_ == 0) idle_.notify_all();
  c->serving = false;
}

void ConnectionGuard::closed(Connection* c) {
  std::lock_guard lock(mutex_);  // also the barrier against a cut in progress
  if (!c) return;
  auto it = known_.find(c->ends);
  if (it == known_.end() || it->second != c) return;
  known_.erase(it);
  if (c->serving && --serving_ == 0) idle_.notify_all();
  delete c;
}

int ConnectionGuard::serving() {
  std::lock_guard lock(mutex_);
  return serving_;
}

bool ConnectionGuard::waitIdle(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, grace, [&] { return serving_ == 0; });
}

void ConnectionGuard::run(int localPort) {
  // Under pressure (something was cut) look again soon: each connection over the limit
  // holds a worker until it is cut.
  bool pressed = false;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    wake_.wait_for(lock, std::chrono::milliseconds(pressed ? 20 : 200));
    if (quit_) break;
    lock.unlock();
    pressed = sweep(localPort) > 0;
    lock.lock();
  }
}

int ConnectionGuard::sweep(int localPort) {
  std::vector<Socket> sockets = acceptedSockets(localPort);
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  struct Candidate {
    Clock::time_point since;
    const Socket* socket;
  };
  std::vector<const Socket*> cut;
  std::map<std::string, std::vector<Candidate>> idleByAddress;  // what the limit may cut
  std::map<std::string, int> perAddress;
  std::map<std::string, Clock::time_point> stillUnknown;
  for (const Socket& s : sockets) {
    bool overdue = false, idle = true;
    Clock::time_point since;
    if (auto k = known_.find(s.ends); k != known_.end()) {
      overdue = k->second->deadline <= now;
      idle = !k->second->serving;
      since = k->second->since;
    } else {
      auto u = unknownSince_.find(s.ends);
      since = u == unknownSince_.end() ? now : u->second;
      stillUnknown[s.ends] = since;
      overdue = since != kNever && now - since >= limits_.headerTimeout;
    }
    if (since == kNever) continue;  // cut already, closing
    if (overdue) {
      cut.push_back(&s);
      continue;
    }
    ++perAddress[s.address];
    if (idle) idleByAddress[s.address].push_back({since, &s});
  }
  unknownSince_.swap(stillUnknown);  // forget the sockets that have closed
  for (auto& [address, count] : perAddress) {
    if (count <= limits_.perAddress || exempt_.count(address)) continue;
    auto& idle = idleByAddress[address];
    std::sort(idle.begin(), idle.end(), [](const Candidate& a, const Candidate& b) { return a.since > b.since; });
    for (const Candidate& c : idle) {
      if (count <= limits_.perAddress) break;
      cut.push_back(c.socket);
      --count;
    }
  }
  int cutNow = 0;
  for (const Socket* s : cut) {
    // Under the mutex no connection can finish closing, so the descriptor is still the
    // one seen, unless it closed between the scan and the lock: check its ends again.
    auto again = acceptedSocket(s->fd, localPort);
    if (!again || again->ends != s->ends) continue;
    shutdown(s->fd, SHUT_RDWR);
    ++cutNow;
    if (auto k = known_.find(s->ends); k != known_.end())
      k->second->since = kNever;
    else
      unknownSince_[s->ends] = kNever;
  }
  return cutNow;
}

}  // namespace tv::web
