// A throw-away Redis server for tests: listening on 127.0.0.1 with a free port, no
// persistence, in a temporary folder; stopped and deleted at the end.
#pragma once

#include <sys/types.h>

#include <string>

namespace tv::test {

class RedisServer {
 public:
  // Starts redis-server and waits until it answers PING; throws std::runtime_error (with
  // the server's log) when it cannot, or when redis-server is not installed.
  RedisServer();
  // Stops the server and deletes its folder.
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return port_; }
  // "redis://127.0.0.1:<port>/<database>".
  std::string url(int database = 0) const;

 private:
  bool answers() const;
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tv::test
