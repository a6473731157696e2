// The HTTP engine under slow and greedy clients: connections that trickle their request head
// or stall their body, from one address and from many, must not keep it from answering
// others; it refuses what it must with 408, 413, 429 or 503, streams answers as they are
// written, tells a page when its client has gone, and keeps idle connections without a thread.
#include "platform/web/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

// What arrives on fd until the server closes it or `until` appears; gives up after 20 s (a
// hung server), far beyond what an answer takes.
std::string receive(int fd, const std::string& until = "") {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char buf[4096];
  while (until.empty() || got.find(until) == std::string::npos) {
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string firstLine(const std::string& text) {
  size_t end = text.find("\r\n");
  return end == std::string::npos ? "no answer: " + text : text.substr(0, end);
}

// The status line of a plain GET from 127.0.0.1, or what went wrong.
std::string statusLine(int port, const std::string& path) {
  int fd = connectFrom("127.0.0.1", port);
  if (fd < 0) return "cannot connect";
  sendText(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string got = receive(fd, "\r\n");
  close(fd);
  return firstLine(got);
}

// True once the server has closed fd (end of stream or reset), waiting at most 20 s.
bool closedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char buf[4096];
  for (;;) {
    if (poll(&p, 1, 20000) <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;  // a 408 page may come first; the close is what counts
  }
}

// Threads of this process now.
int threadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return open; });
  }
};

// Two page workers only: what the engine reads must never take one of them.
TEST(HttpServerTest, SlowClientsDoNotStopTheServerAndAreCut) {
  fs::path folder = fs::temp_directory_path() / ("tv_guard_test_" + std::to_string(::getpid()));
  fs::create_directories(folder / "site/admin");
  std::string config = R"(
listen = "127.0.0.1:0"
threads = 2
[connections]
header_seconds = 1
body_seconds = 1
per_address = 4
)";
  WebHost host(parseConfig(config, folder.string()));
  host.start();
  const int port = host.port();

  std::vector<int> trickling, stalled, spread;
  // Four from one address are let in; the twenty over the limit are refused at once.
  for (int i = 0; i < 24; ++i) {
    int fd = connectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0) << "cannot connect from 127.0.0.2";
    sendText(fd, "GET /admin/login HTTP/1.1\r\nHost: x\r\n");
    trickling.push_back(fd);
  }
  for (int i = 0; i < 4; ++i) {
    int fd = connectFrom("127.0.0.3", port);
    ASSERT_GE(fd, 0);
    sendText(fd, "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: 1000\r\n\r\nname=admin&password=");
    stalled.push_back(fd);
  }
  // One each from many addresses: no per-address limit applies, the deadline must free them.
  for (int i = 0; i < 200; ++i) {
    int fd = connectFrom("127.0.1." + std::to_string(i + 1), port);
    ASSERT_GE(fd, 0);
    sendText(fd, i % 2 ? "GET /admin/login HTTP/1.1\r\n"
                       : "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nname=");
    spread.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : trickling) sendText(fd, "X-Slow: 1\r\n");
      for (size_t i = 1; i < spread.size(); i += 2) sendText(spread[i], "X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(statusLine(port, "/admin/login"), "HTTP/1.1 200 OK") << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  int notClosed = 0;
  std::map<std::string, int> told;
  for (auto* group : {&trickling, &stalled, &spread})
    for (int fd : *group) {
      ++told[firstLine(receive(fd, "\r\n"))];
      notClosed += closedByServer(fd) ? 0 : 1;
    }
  EXPECT_EQ(notClosed, 0) << "slow connections the server left open";
  // Each client is told why it was cut.
  EXPECT_EQ(told["HTTP/1.1 408 Request Timeout"], 208);
  EXPECT_EQ(told["HTTP/1.1 429 Too Many Requests"], 20);
  EXPECT_EQ(statusLine(port, "/admin/login"), "HTTP/1.1 200 OK");

  done = true;
  trickle.join();
  for (auto* group : {&trickling, &stalled, &spread})
    for (int fd : *group) close(fd);
  host.stop();
  fs::remove_all(folder);
}

// An engine with one worker and a handler that answers "path" (or holds /hold until the gate).
class EngineTest : public ::testing::Test {
 protected:
  void start(HttpServer::Options o, HttpServer::Handler h = nullptr) {
    if (!h)
      h = [this](HttpExchange& x) {
        if (x.request().path == "/hold") hold.wait();
        x.sendWhole(200, {{"Content-Type", "text/plain"}}, "path " + x.request().path + " body " + x.request().body);
      };
    o.everyAnswer = {{"X-Frame-Options", "DENY"}};
    server = std::make_unique<HttpServer>(std::move(o), std::move(h));
    server->start();
  }
  void TearDown() override {
    hold.release();
    if (server) server->stop();
  }
  int port() const { return server->port(); }
  Gate hold;
  std::unique_ptr<HttpServer> server;
};

// What the engine refuses itself, with the status that says why, Retry-After where waiting
// helps, and the headers every answer carries.
TEST_F(EngineTest, RefusalsSayWhy) {
  HttpServer::Options o;
  o.headerTimeout = std::chrono::milliseconds(300);
  o.bodyTimeout = std::chrono::milliseconds(300);
  o.maxBodyBytes = 100;
  o.maxHeadBytes = 2048;
  start(o);
  struct Row {
    const char* name;
    const char* from;
    std::string send;
    const char* status;
    bool retryAfter;
  } rows[] = {
      {"HeadTooLate", "127.0.0.6", "GET / HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 408 Request Timeout", false},
      {"BodyTooLate", "127.0.0.6", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nab", "HTTP/1.1 408 Request Timeout",
       false},
      {"BodyTooLarge", "127.0.0.6", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 101\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", false},
      {"ChunkedBodyTooLarge", "127.0.0.6",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n80\r\n" + std::string(128, 'a') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", false},
      {"HeadTooLarge", "127.0.0.6", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4096, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", false},
      {"NotHttp", "127.0.0.6", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request", false},
  };
  for (const auto& r : rows) {
    int fd = connectFrom(r.from, port());
    ASSERT_GE(fd, 0) << r.name;
    sendText(fd, r.send);
    std::string got = receive(fd, "\r\n\r\n");
    EXPECT_EQ(firstLine(got), r.status) << r.name;
    EXPECT_NE(got.find("X-Frame-Options: DENY"), std::string::npos) << r.name;
    EXPECT_EQ(got.find("Retry-After:") != std::string::npos, r.retryAfter) << r.name;
    EXPECT_TRUE(closedByServer(fd)) << r.name;
    close(fd);
  }
  EXPECT_EQ(statusLine(port(), "/ok"), "HTTP/1.1 200 OK");
}

// One address over its limit is refused with 429 and Retry-After, a trusted proxy is not, and
// the address is let in again once its connections close.
TEST_F(EngineTest, ConnectionsOverTheAddressLimitAreRefused429) {
  HttpServer::Options o;
  o.perAddress = 2;
  o.exempt = {"127.0.0.7"};
  start(o);
  std::vector<int> held;
  for (const char* from : {"127.0.0.5", "127.0.0.5", "127.0.0.7", "127.0.0.7", "127.0.0.7"})
    held.push_back(connectFrom(from, port()));
  struct Row {
    const char* name;
    const char* from;
    const char* status;
  } rows[] = {{"OverTheLimit", "127.0.0.5", "HTTP/1.1 429 Too Many Requests"},
              {"TrustedProxy", "127.0.0.7", "HTTP/1.1 200 OK"},
              {"OtherAddress", "127.0.0.6", "HTTP/1.1 200 OK"}};
  for (const auto& r : rows) {
    int fd = connectFrom(r.from, port());
    sendText(fd, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string got = receive(fd, "\r\n\r\n");
    EXPECT_EQ(firstLine(got), r.status) << r.name;
    if (std::string(r.status).find("429") != std::string::npos) {
      EXPECT_NE(got.find("Retry-After: "), std::string::npos) << r.name;
      EXPECT_NE(got.find("X-Frame-Options: DENY"), std::string::npos) << r.name;
    }
    close(fd);
  }
  for (int fd : held) close(fd);
  bool letIn = false;
  for (int i = 0; i < 200 && !letIn; ++i) {
    int fd = connectFrom("127.0.0.5", port());
    sendText(fd, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    letIn = firstLine(receive(fd, "\r\n")) == "HTTP/1.1 200 OK";
    close(fd);
    if (!letIn) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(letIn);
}

// Complete requests waiting for the one busy worker are served when it is free, however long
// that takes: only reading a request has a deadline.
TEST_F(EngineTest, CompleteRequestsWaitForAWorkerWithoutBeingCut) {
  HttpServer::Options o;
  o.workers = 1;
  o.headerTimeout = std::chrono::milliseconds(200);
  start(o);
  int holder = connectFrom("127.0.0.1", port());
  sendText(holder, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  std::vector<int> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.push_back(connectFrom("127.0.0.1", port()));
    sendText(waiting.back(), "POST /w HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n" + std::to_string(i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the head deadline
  hold.release();
  EXPECT_NE(receive(holder, "path /hold").find("HTTP/1.1 200 OK"), std::string::npos);
  for (int i = 0; i < 5; ++i) {
    std::string got = receive(waiting[i], "body " + std::to_string(i));
    EXPECT_EQ(firstLine(got), "HTTP/1.1 200 OK") << i;
    close(waiting[i]);
  }
  close(holder);
}

// Stopping while complete requests still wait for the worker: they are answered or cut, and
// the stopped server keeps no connection (each round races the stop against the answers).
TEST_F(EngineTest, AStopWithRequestsWaitingForAWorkerLeavesNoConnection) {
  for (int round = 0; round < 20; ++round) {
    HttpServer::Options o;
    o.workers = 1;
    start(o);
    std::vector<int> fds{connectFrom("127.0.0.1", port())};
    sendText(fds.back(), "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    for (int i = 0; i < 2000 && server->serving() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 4; ++i) {
      fds.push_back(connectFrom("127.0.0.1", port()));
      sendText(fds.back(), "GET /w HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    for (int i = 0; i < 2000 && server->serving() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server->serving(), 5) << round;
    hold.release();
    server->stop();
    EXPECT_EQ(server->connections(), 0) << round;
    EXPECT_EQ(server->serving(), 0) << round;
    for (int fd : fds) close(fd);
    server.reset();
    hold.open = false;
  }
}

// Kept-alive connections wait for their next request without a thread, and are closed once
// idle for too long.
TEST_F(EngineTest, IdleKeepAliveConnectionsCostNoThreadAndAreClosedInTime) {
  HttpServer::Options o;
  o.idleTimeout = std::chrono::seconds(5);
  o.workers = 4;
  start(o);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = connectFrom("127.0.2." + std::to_string(i % 250 + 1), port());
    ASSERT_GE(fd, 0);
    sendText(fd, "GET /k HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got = receive(fd, "path /k body ");
    ASSERT_EQ(firstLine(got), "HTTP/1.1 200 OK") << i;
    EXPECT_NE(got.find("Connection: keep-alive"), std::string::npos);
    idle.push_back(fd);
  }
  const int threads = threadCount();
  EXPECT_EQ(server->connections(), 300);
  // A second request on a kept connection is answered on it.
  sendText(idle.back(), "GET /again HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(firstLine(receive(idle.back(), "path /again body ")), "HTTP/1.1 200 OK");
  EXPECT_LE(threads, 16) << "idle connections must not hold threads";
  int notClosed = 0;
  for (int fd : idle) {
    notClosed += closedByServer(fd) ? 0 : 1;
    close(fd);
  }
  EXPECT_EQ(notClosed, 0);
}

// Each piece a page writes reaches the client before the page goes on, and a page whose
// client has left sees its writes fail.
TEST_F(EngineTest, StreamedPiecesArriveAsWrittenAndAClientThatLeavesIsNoticed) {
  Gate firstSeen, clientGone, pageDone;
  std::atomic<bool> noticed{false};
  start({}, [&](HttpExchange& x) {
    EXPECT_TRUE(x.sendStreamHead(200, {{"Content-Type", "text/plain"}}));
    EXPECT_TRUE(x.sendChunk("first piece"));
    firstSeen.wait();
    clientGone.wait();
    // The first write after the client left may still be taken by the system; later ones fail.
    for (int i = 0; i < 500; ++i) {
      if (!x.sendChunk(std::string(16384, 'x')) || !x.clientConnected()) {
        noticed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    x.endStream();
    pageDone.release();
  });
  int fd = connectFrom("127.0.0.1", port());
  sendText(fd, "GET /s HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got = receive(fd, "first piece");
  EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos) << got;
  EXPECT_NE(got.find("first piece"), std::string::npos) << got;
  firstSeen.release();
  close(fd);
  clientGone.release();
  ASSERT_TRUE(pageDone.wait());
  EXPECT_TRUE(noticed);
}

// A page that writes nothing for a while (a run waiting on a download) learns that the client
// closed the connection without having to write to it; bytes of a next request sent early are
// no leaving, and both requests are answered.
TEST_F(EngineTest, APageThatDoesNotWriteLearnsTheClientLeft) {
  Gate pageDone, bothSent;
  std::atomic<bool> noticed{false}, secondStayed{false};
  start({}, [&](HttpExchange& x) {
    if (x.request().path == "/early") {
      bothSent.wait();  // the next request is on its way by now
      secondStayed = x.clientConnected();
      x.sendWhole(200, {{"Content-Type", "text/plain"}}, "first");
      return;
    }
    if (x.request().path == "/next") return x.sendWhole(200, {{"Content-Type", "text/plain"}}, "second");
    EXPECT_TRUE(x.sendStreamHead(200, {{"Content-Type", "text/plain"}}));
    EXPECT_TRUE(x.sendChunk("waiting"));
    for (int i = 0; i < 2000 && !noticed; ++i) {
      noticed = !x.clientConnected();
      if (!noticed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    x.endStream();
    pageDone.release();
  });
  int fd = connectFrom("127.0.0.1", port());
  sendText(fd, "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
  receive(fd, "waiting");
  close(fd);
  ASSERT_TRUE(pageDone.wait());
  EXPECT_TRUE(noticed) << "the page was never told the client left";

  fd = connectFrom("127.0.0.1", port());
  sendText(fd, "GET /early HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\nHost: x\r\n\r\n");
  bothSent.release();
  std::string got = receive(fd, "second");
  EXPECT_NE(got.find("first"), std::string::npos) << got;
  EXPECT_NE(got.find("second"), std::string::npos) << got;
  EXPECT_TRUE(secondStayed);
  close(fd);
}

// A stopping engine answers new requests 503 with Retry-After and lets a running one finish.
TEST_F(EngineTest, StoppingAnswersNewRequests503AndLetsRunningOnesFinish) {
  start({});
  int running = connectFrom("127.0.0.1", port());
  sendText(running, "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 2000 && server->serving() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server->beginStop();
  int late = connectFrom("127.0.0.1", port());
  sendText(late, "GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string refused = receive(late, "\r\n\r\n");
  EXPECT_EQ(firstLine(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Retry-After: "), std::string::npos);
  hold.release();
  EXPECT_TRUE(server->waitIdle(std::chrono::seconds(20)));
  std::string got = receive(running, "path /hold body ");
  EXPECT_EQ(firstLine(got), "HTTP/1.1 200 OK");
  EXPECT_NE(got.find("Connection: close"), std::string::npos);
  close(running);
  close(late);
}

}  // namespace
}  // namespace tv::web
