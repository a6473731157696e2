// The web host under slow clients: connections that trickle their request head or stall
// their body, from one address and from many, must not keep it from answering others, and
// the server closes them itself.
#include "platform/web/connection_guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/web/server.h"

namespace tv::web {
namespace {

namespace fs = std::filesystem;

// A TCP connection to the host from a chosen loopback address (all of 127/8 is local).
int connectFrom(const std::string& from, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void sendText(int fd, const std::string& text) { (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// The status line of a plain GET from 127.0.0.1, or what went wrong; gives up after 10 s
// (a hung server), far beyond what an answer takes.
std::string statusLine(int port, const std::string& path) {
  int fd = connectFrom("127.0.0.1", port);
  if (fd < 0) return "cannot connect";
  sendText(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  while (got.find("\r\n") == std::string::npos && poll(&p, 1, 10000) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t end = got.find("\r\n");
  return end == std::string::npos ? "no answer: " + got : got.substr(0, end);
}

// True once the server has closed fd (end of stream or reset), waiting at most 20 s.
bool closedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char buf[4096];
  for (;;) {
    if (poll(&p, 1, 20000) <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;  // a 413 or 408 page may come first; the close is what counts
  }
}

TEST(ConnectionGuardTest, SlowClientsDoNotStopTheServerAndAreCut) {
  fs::path folder = fs::temp_directory_path() / ("tv_guard_test_" + std::to_string(::getpid()));
  fs::create_directories(folder / "site/admin");
  std::string config = R"(
listen = "127.0.0.1:0"
threads = 32
[connections]
header_seconds = 1
body_seconds = 1
per_address = 4
)";
  WebHost host(parseConfig(config, folder.string()));
  host.start();
  const int port = host.port();

  std::vector<int> trickling, stalled, spread;
  for (int i = 0; i < 100; ++i) {
    int fd = connectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0) << "cannot connect from 127.0.0.2";
    sendText(fd, "GET /admin/login HTTP/1.1\r\nHost: x\r\n");
    trickling.push_back(fd);
  }
  for (int i = 0; i < 100; ++i) {
    int fd = connectFrom("127.0.0.3", port);
    ASSERT_GE(fd, 0);
    sendText(fd, "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: 1000\r\n\r\nname=admin&password=");
    stalled.push_back(fd);
  }
  // One each from many addresses: no per-address limit applies, the deadline must free them.
  for (int i = 0; i < 16; ++i) {
    int fd = connectFrom("127.0.1." + std::to_string(i + 1), port);
    ASSERT_GE(fd, 0);
    sendText(fd, "GET /admin/login HTTP/1.1\r\n");
    spread.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : trickling) sendText(fd, "X-Slow: 1\r\n");
      for (int fd : spread) sendText(fd, "X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(statusLine(port, "/admin/login"), "HTTP/1.1 200 OK") << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  int notClosed = 0;
  for (auto* group : {&trickling, &stalled, &spread})
    for (int fd : *group) notClosed += closedByServer(fd) ? 0 : 1;
  EXPECT_EQ(notClosed, 0) << "slow connections the server left open";
  EXPECT_EQ(statusLine(port, "/admin/login"), "HTTP/1.1 200 OK");

  done = true;
  trickle.join();
  for (auto* group : {&trickling, &stalled, &spread})
    for (int fd : *group) close(fd);
  host.stop();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tv::web
