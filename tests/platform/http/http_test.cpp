// The HTTP client against the loopback fixture server: status, headers, redirects, limits.
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/fetch_settings.h"
#include "support/fixture_server.h"
#include "support/free_port.h"
#include "support/raw_http_server.h"

namespace tv::http {
namespace {

using tv::test::FixtureRoute;
using tv::test::FixtureServer;

// Restores the default limits after a test that shortened them.
using SettingsGuard = test::FetchSettingsGuard;
using test::quickRetries;

// Builds a fixture route that answers with the given status, body and headers. The retry tables
// use it to queue failing answers ahead of a route's final one.
FixtureRoute status(int code, std::string body = "busy", std::vector<std::pair<std::string, std::string>> headers = {}) {
  FixtureRoute r;
  r.status = code;
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

TEST(Http, GetReturnsStatusHeadersBodyAndSendsHeaders) {
  FixtureServer server;
  server.page("/a", "text/html; charset=utf-8", "hello");
  // The third field carries request headers. Reading lastRequest back shows that Referer is passed
  // through and that the client adds its own User-Agent and a gzip Accept-Encoding.
  Response r = send({"GET", server.url("/a"), {{"Referer", server.url("/a")}}});
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  auto seen = server.lastRequest("/a");
  EXPECT_EQ(seen.header("Referer"), server.url("/a"));
  EXPECT_FALSE(seen.header("User-Agent").empty());
  EXPECT_NE(seen.header("Accept-Encoding").find("gzip"), std::string::npos);
}

// The deadline is fileDeadlineMs unless the announced size at fileDeadlineBytesPerSecond takes
// longer. For example, 51200 × 601 bytes takes 601 s, giving 601000; one more byte adds a fraction
// of a millisecond, which rounds up to 601001. A missing (-1) or zero size keeps the floor.
TEST(Http, FileDeadlineIsTheFloorOrTheAnnouncedSizeAtTheRate) {
  Settings limits;
  limits.fileDeadlineMs = 600000;
  limits.fileDeadlineBytesPerSecond = 51200;
  struct Row {
    const char* name;
    int64_t announced;
    long long ms;
  } rows[] = {
      {"no size announced", -1, 600000},
      {"size zero", 0, 600000},
      {"small file", 1024 * 1024, 600000},
      {"exactly the floor", 51200LL * 600, 600000},
      {"a second more", 51200LL * 601, 601000},
      {"a part of a millisecond rounds up", 51200LL * 601 + 1, 601001},
      {"the largest size", INT64_MAX, static_cast<long long>((static_cast<unsigned long long>(INT64_MAX) / 51200 + 1) * 1000)},
  };
  // The largest-size row expects a value computed in unsigned arithmetic, so the size-to-time
  // conversion must not overflow long long.
  for (const auto& r : rows) EXPECT_EQ(fileDeadlineMs(limits, r.announced), r.ms) << r.name;
}

TEST(Http, StatusOfErrorPagesIsReportedAsCompleted) {
  FixtureServer server;
  Response r = send({"GET", server.url("/missing"), {}});
  // completed means a full HTTP answer arrived, whatever its status, so a 404 is completed and the
  // status is left for the caller to judge.
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.status, 404);
}

TEST(Http, HeadSendsNoBody) {
  FixtureServer server;
  server.page("/h", "text/plain", "body");
  Response r = send({"HEAD", server.url("/h"), {}});
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.status, 200);
  // A HEAD answer carries no body even though the route has one. The server confirming the method
  // shows that HEAD was really sent.
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(server.lastRequest("/h").method, "HEAD");
}

TEST(Http, FollowsRedirectsAndKeepsOnlyFinalHeaders) {
  FixtureServer server;
  server.route("/from", {302, {{"Location", "/to"}, {"X-First", "1"}}, "", 0, false});
  server.page("/to", "text/plain", "arrived");
  Response r = send({"GET", server.url("/from"), {}});
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "arrived");
  // X-First came only on the 302. An empty header here shows that the response holds the final
  // answer's headers alone.
  EXPECT_EQ(r.header("X-First"), "");
}

TEST(Http, RefusesRedirectToOtherProtocols) {
  FixtureServer server;
  server.route("/ftp", {302, {{"Location", "ftp://127.0.0.1/x"}}, "", 0, false});
  Response r = send({"GET", server.url("/ftp"), {}});
  // The redirect target uses ftp, so the transfer fails with a message instead of following it.
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.error.empty());
}

TEST(Http, StopsAfterTooManyRedirects) {
  SettingsGuard guard;
  Settings s = settings();
  s.maxRedirects = 2;
  setSettings(s);
  FixtureServer server;
  // The route redirects to itself. With maxRedirects lowered to 2 the chain never ends, and the
  // client must give up rather than loop.
  server.route("/loop", {302, {{"Location", "/loop"}}, "", 0, false});
  Response r = send({"GET", server.url("/loop"), {}});
  EXPECT_FALSE(r.completed);
}

TEST(Http, RefusesNonHttpUrls) {
  // Only http and https are fetched. A file URL fails without reading anything, so the body stays
  // empty.
  Response r = send({"GET", "file:///etc/passwd", {}});
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.body, "");
}

TEST(Http, ServerThatNeverAnswersEndsAtTheTimeout) {
  SettingsGuard guard;
  Settings s = settings();
  s.totalTimeoutMs = 300;
  // With no retries, a single 300 ms total timeout bounds how long this test can take.
  s.retries = 0;  // the timeout, not the retries, is under test
  setSettings(s);
  FixtureServer server;
  FixtureRoute never;
  never.neverAnswer = true;
  server.route("/never", never);
  Response r = send({"GET", server.url("/never"), {}});
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.error.empty());
}

TEST(Http, BodyAboveTheCapIsAFailure) {
  SettingsGuard guard;
  Settings s = settings();
  s.maxBodyBytes = 1000;
  setSettings(s);
  FixtureServer server;
  server.page("/big", "text/plain", std::string(1001, 'x'));
  server.page("/fits", "text/plain", std::string(1000, 'x'));
  // The cap is inclusive: 1001 bytes fail with the body discarded, while exactly 1000 bytes pass.
  Response big = send({"GET", server.url("/big"), {}});
  EXPECT_FALSE(big.completed);
  EXPECT_EQ(big.body, "");
  Response fits = send({"GET", server.url("/fits"), {}});
  EXPECT_TRUE(fits.completed) << fits.error;
  EXPECT_EQ(fits.body.size(), 1000u);
}

class DownloadTest : public ::testing::Test {
 protected:
  // The process id in the name keeps concurrently running test processes from sharing one file.
  // TearDown removes the file whether or not the download left one.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tv_http_download_" + std::to_string(::getpid()) + ".bin")).string();
  void TearDown() override { std::filesystem::remove(path); }
  std::string contents() {
    // Read in binary mode, so the comparison sees the exact bytes written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(DownloadTest, WritesTheBodyAndReportsChunks) {
  FixtureServer server;
  std::string body(200000, 'z');
  server.page("/file.zip", "application/zip", body);
  uint64_t last = 0, total = 0;
  // The callback gets bytes so far and the announced total, and returning true lets the transfer
  // go on. The last call must report the full 200000 bytes for both values.
  Response r = download({"GET", server.url("/file.zip"), {}}, path, [&](uint64_t got, uint64_t all) {
    last = got;
    total = all;
    return true;
  });
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(last, body.size());
  EXPECT_EQ(total, body.size());
  EXPECT_EQ(contents(), body);
}

TEST_F(DownloadTest, FailedTransfersLeaveNoFile) {
  SettingsGuard guard;
  Settings s = settings();
  s.maxBodyBytes = 100;
  setSettings(s);
  FixtureServer server;
  server.page("/big", "application/zip", std::string(5000, 'q'));
  // The 5000-byte body breaks the 100-byte cap. The partial file must be removed, not left
  // truncated.
  Response capped = download({"GET", server.url("/big"), {}}, path);
  EXPECT_FALSE(capped.completed);
  EXPECT_FALSE(std::filesystem::exists(path));

  s.maxBodyBytes = 100000;
  setSettings(s);
  // The callback returning false aborts the transfer. That also counts as a failure and leaves no
  // file.
  Response aborted = download({"GET", server.url("/big"), {}}, path, [](uint64_t, uint64_t) { return false; });
  EXPECT_FALSE(aborted.completed);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Columns: retries configured, statuses served before the route's own answer, and the expected
// final status and try count. Passing errors use one try per queued answer plus one, up to retries
// + 1. A 429 is retried like a 5xx; any other 4xx ends the tries at once, even right after a 5xx.
TEST(HttpRetry, PassingFailuresAreTriedAgainOthersAreNot) {
  SettingsGuard guard;
  struct Row {
    const char* name;
    int retries;
    std::vector<int> queued;  // answers before the route's own
    int route;                // the route's status ("ok" body for 200)
    long status;              // what comes back
    int tries;
  } rows[] = {
      {"fails twice, then answers", 2, {503, 500}, 200, 200, 3},
      {"always 503 gives up after the configured tries", 3, {}, 503, 503, 4},
      {"no retries configured", 0, {}, 503, 503, 1},
      {"404 is not retried", 2, {}, 404, 404, 1},
      {"403 is not retried", 2, {}, 403, 403, 1},
      {"429 then answers", 2, {429}, 200, 200, 2},
      {"a 4xx after a 5xx ends the tries", 2, {502}, 410, 410, 2},
  };
  for (const auto& row : rows) {
    setSettings(quickRetries(row.retries));
    FixtureServer server;
    // Queued answers are served first, in order, and then the route's own answer serves every
    // later request.
    for (int q : row.queued) server.queue("/p", status(q));
    server.route("/p", row.route == 200 ? status(200, "ok") : status(row.route, "last"));
    Response r = send({"GET", server.url("/p"), {}});
    EXPECT_TRUE(r.completed) << row.name << ": " << r.error;
    EXPECT_EQ(r.status, row.status) << row.name;
    EXPECT_EQ(r.body, row.status == 200 ? "ok" : "last") << row.name;
    EXPECT_EQ(r.tries, row.tries) << row.name;
    // The server's request count equals the reported tries, so each try really reached the server.
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(row.tries)) << row.name;
  }
}

TEST(HttpRetry, RetryAfterIsHonouredUpToTheCap) {
  SettingsGuard guard;
  Settings s = quickRetries(2);
  s.backoffMaxMs = 40;  // the server asks a second; the cap keeps the test quick
  setSettings(s);
  FixtureServer server;
  // Retry-After 1 asks for 1000 ms. Capped at backoffMaxMs 40, the pause becomes exactly 40, and
  // pausedMs shows it.
  server.queue("/p", status(429, "slow down", {{"Retry-After", "1"}}));
  server.route("/p", status(200, "ok"));
  Response r = send({"GET", server.url("/p"), {}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.tries, 2);
  // Without the header the pause would be at most backoffMaxMs after jitter of a 1 ms base.
  EXPECT_EQ(r.pausedMs, 40);
}

TEST(HttpRetry, NoConnectionAndCutBodiesAreRetried) {
  SettingsGuard guard;
  setSettings(quickRetries(2));
  // Nothing listens on a free loopback port, so every connection is refused. A refused connection
  // is a passing failure, giving 1 + 2 retries = 3 tries.
  Response refused = send({"GET", "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/", {}});
  EXPECT_FALSE(refused.completed);
  EXPECT_EQ(refused.tries, 3);

  test::RawHttpServer raw;
  // Content-Length promises 100 bytes but only "half" is sent. Outside a download the cut body is
  // retried, and the second, whole answer is returned.
  raw.queue("/cut", {test::RawHttpServer::answer(200, "half", {{"Content-Length", "100"}})});
  raw.route("/cut", {test::RawHttpServer::answer(200, "whole")});
  Response cut = send({"GET", raw.url("/cut"), {}});
  EXPECT_TRUE(cut.completed) << cut.error;
  EXPECT_EQ(cut.body, "whole");
  EXPECT_EQ(cut.tries, 2);
}

TEST_F(DownloadTest, RetriedAnswersReachNeitherFileNorProgress) {
  SettingsGuard guard;
  setSettings(quickRetries(2));
  FixtureServer server;
  // The 503 body is longer than the final one. If any of it reached the file or the progress
  // callback, contents or most would show it.
  server.queue("/f.zip", status(503, std::string(3000, 'e')));
  server.route("/f.zip", status(200, std::string(2000, 'f')));
  uint64_t most = 0;
  int calls = 0;
  Response r = download({"GET", server.url("/f.zip"), {}}, path, [&](uint64_t got, uint64_t) {
    most = std::max(most, got);
    ++calls;
    return true;
  });
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.tries, 2);
  EXPECT_EQ(contents(), std::string(2000, 'f'));
  EXPECT_EQ(most, 2000u);
  EXPECT_GT(calls, 0);
}

TEST_F(DownloadTest, BodyCutAfterItBeganIsNotRetriedAndLeavesNoFile) {
  SettingsGuard guard;
  setSettings(quickRetries(2));
  test::RawHttpServer raw;
  // Only 500 of the announced 9000 bytes arrive. Because progress already reported 500 bytes, the
  // transfer is not retried; it fails after one try and the partial file is removed.
  raw.route("/cut.zip", {test::RawHttpServer::answer(200, std::string(500, 'c'), {{"Content-Length", "9000"}})});
  uint64_t most = 0;
  Response r = download({"GET", raw.url("/cut.zip"), {}}, path, [&](uint64_t got, uint64_t) {
    most = std::max(most, got);
    return true;
  });
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.tries, 1);
  EXPECT_EQ(raw.requests().size(), 1u);
  EXPECT_EQ(most, 500u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Sets an environment variable for one test.
struct EnvGuard {
  std::string name;
  // setenv is called with overwrite 1. The destructor unsets the variable instead of restoring an
  // earlier value, so it suits only variables the test process does not otherwise set.
  EnvGuard(std::string n, const std::string& value) : name(std::move(n)) { ::setenv(name.c_str(), value.c_str(), 1); }
  ~EnvGuard() { ::unsetenv(name.c_str()); }
};

TEST(HttpProxy, TheConfiguredOrTheEnvironmentsProxyCarriesTheRequest) {
  SettingsGuard guard;
  test::RawHttpServer proxy;
  const std::string remote = "http://remote.example.test/page.html";
  // Requests through a proxy carry the absolute URL, so the raw server is routed by the full
  // remote address. The remote host itself is never contacted.
  proxy.route(remote, {test::RawHttpServer::answer(200, "via proxy")});
  std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());

  Settings s = settings();
  s.proxy = "http://" + proxyAddress;
  setSettings(s);
  Response configured = send({"GET", remote, {}});
  EXPECT_EQ(configured.body, "via proxy") << configured.error;

  s.proxy.clear();
  setSettings(s);
  // With the configured proxy cleared, the http_proxy variable must route the request instead.
  EnvGuard env("http_proxy", "http://" + proxyAddress);
  Response fromEnvironment = send({"GET", remote, {}});
  EXPECT_EQ(fromEnvironment.body, "via proxy") << fromEnvironment.error;
  EXPECT_EQ(proxy.requests().size(), 2u);

  // no_proxy sends a listed host past the proxy.
  FixtureServer direct;
  direct.page("/d", "text/plain", "direct");
  // http_proxy is still set at this point, so the direct answer and the unchanged proxy count of 2
  // come from no_proxy alone.
  EnvGuard bypass("no_proxy", "127.0.0.1");
  EXPECT_EQ(send({"GET", direct.url("/d"), {}}).body, "direct");
  EXPECT_EQ(proxy.requests().size(), 2u);
}

// Two sites; every request counts itself in flight at its server while it is being answered.
struct CountingSite {
  FixtureServer server;
  std::atomic<int> inside{0}, peak{0};
  CountingSite() {
    FixtureRoute r = status(200, "ok");
    // Counts requests in flight at this server. The compare-exchange loop raises peak only when
    // now is higher, even with several threads racing. The 3 ms sleep keeps requests inside long
    // enough to overlap.
    r.onRequest = [this] {
      int now = ++inside;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      --inside;
    };
    server.route("/p", r);
  }
};

TEST(HttpHostLimit, RequestsInFlightPerHostNeverExceedTheLimit) {
  SettingsGuard guard;
  // The run is repeated for limits 1 and 2. Six threads alternate between the two sites, eight
  // requests each, so both sites see concurrent requests.
  for (int limit : {1, 2}) {
    Settings s = settings();
    s.maxPerHost = limit;
    setSettings(s);
    CountingSite a, b;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 8; ++i) {
          CountingSite& site = (t + i) % 2 ? a : b;
          if (send({"GET", site.server.url("/p"), {}}).body != "ok") ++failures;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // A peak of at least one proves the counting ran. The peaks staying at or under the limit show
    // the per-host cap held on both sites.
    EXPECT_GE(a.peak, 1);
    EXPECT_LE(a.peak, limit) << "limit " << limit;
    EXPECT_LE(b.peak, limit) << "limit " << limit;
  }
}

TEST(HttpHostLimit, DifferentHostsProceedInParallel) {
  SettingsGuard guard;
  Settings s = settings();
  s.maxPerHost = 1;
  setSettings(s);
  FixtureServer a, b;
  std::promise<void> bArrived;
  std::atomic<bool> aSawB{false};
  FixtureRoute waitsForB = status(200, "a");
  waitsForB.onRequest = [&] {
    // A's answer holds until B's request arrives, waiting up to 20 s. If B were blocked behind A
    // under the cap, the wait would time out and aSawB would stay false.
    aSawB = bArrived.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  a.route("/p", waitsForB);
  FixtureRoute arrives = status(200, "b");
  arrives.onRequest = [&] { bArrived.set_value(); };
  b.route("/p", arrives);
  auto first = std::async(std::launch::async, [&] { return send({"GET", a.url("/p"), {}}).body; });
  while (a.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A's answer waits for B's request: B is asked while A's request is in flight.
  EXPECT_EQ(send({"GET", b.url("/p"), {}}).body, "b");
  EXPECT_EQ(first.get(), "a");
  EXPECT_TRUE(aSawB);
}

}  // namespace
}  // namespace tv::http
