// The HTTP client against the loopback fixture server: status, headers, redirects, limits.
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fixture_server.h"

namespace tv::http {
namespace {

using tv::test::FixtureRoute;
using tv::test::FixtureServer;

// Restores the default limits after a test that shortened them.
struct SettingsGuard {
  Settings saved = settings();
  ~SettingsGuard() { setSettings(saved); }
};

TEST(Http, GetReturnsStatusHeadersBodyAndSendsHeaders) {
  FixtureServer server;
  server.page("/a", "text/html; charset=utf-8", "hello");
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

TEST(Http, StatusOfErrorPagesIsReportedAsCompleted) {
  FixtureServer server;
  Response r = send({"GET", server.url("/missing"), {}});
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.status, 404);
}

TEST(Http, HeadSendsNoBody) {
  FixtureServer server;
  server.page("/h", "text/plain", "body");
  Response r = send({"HEAD", server.url("/h"), {}});
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.status, 200);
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
  EXPECT_EQ(r.header("X-First"), "");
}

TEST(Http, RefusesRedirectToOtherProtocols) {
  FixtureServer server;
  server.route("/ftp", {302, {{"Location", "ftp://127.0.0.1/x"}}, "", 0, false});
  Response r = send({"GET", server.url("/ftp"), {}});
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.error.empty());
}

TEST(Http, StopsAfterTooManyRedirects) {
  SettingsGuard guard;
  Settings s = settings();
  s.maxRedirects = 2;
  setSettings(s);
  FixtureServer server;
  server.route("/loop", {302, {{"Location", "/loop"}}, "", 0, false});
  Response r = send({"GET", server.url("/loop"), {}});
  EXPECT_FALSE(r.completed);
}

TEST(Http, RefusesNonHttpUrls) {
  Response r = send({"GET", "file:///etc/passwd", {}});
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.body, "");
}

TEST(Http, ServerThatNeverAnswersEndsAtTheTimeout) {
  SettingsGuard guard;
  Settings s = settings();
  s.totalTimeoutMs = 300;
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
  Response big = send({"GET", server.url("/big"), {}});
  EXPECT_FALSE(big.completed);
  EXPECT_EQ(big.body, "");
  Response fits = send({"GET", server.url("/fits"), {}});
  EXPECT_TRUE(fits.completed) << fits.error;
  EXPECT_EQ(fits.body.size(), 1000u);
}

class DownloadTest : public ::testing::Test {
 protected:
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tv_http_download_" + std::to_string(::getpid()) + ".bin")).string();
  void TearDown() override { std::filesystem::remove(path); }
  std::string contents() {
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
  Response capped = download({"GET", server.url("/big"), {}}, path);
  EXPECT_FALSE(capped.completed);
  EXPECT_FALSE(std::filesystem::exists(path));

  s.maxBodyBytes = 100000;
  setSettings(s);
  Response aborted = download({"GET", server.url("/big"), {}}, path, [](uint64_t, uint64_t) { return false; });
  EXPECT_FALSE(aborted.completed);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tv::http
